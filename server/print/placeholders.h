// Placeholders in the header and footer texts of a print: "{name}" stands for the text
// the map holds under that name. Names are taken in ascending byte order; for each, every
// occurrence in the text as it then stands is replaced, left to right, and the search
// goes on after the inserted value, so a value is never searched for its own token but is
// for the tokens of names that sort after it. Tokens of names the map lacks stay as they
// are; there is no escape for a literal brace.
#pragma once

#include <map>
#include <string>

namespace vantri {

using Placeholders = std::map<std::string, std::string>;

std::string fill_placeholders(std::string text, const Placeholders& values);

}  // namespace vantri
