// Finding the access link in what the server has printed so far: the text from the
// "http://" nearest before the first "/#t=" to the end of the hexadecimal token after it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantri::shell {

// The first "/#t=" decides: when no hexadecimal digit follows it, later output never
// yields a link either. While more output may follow (ended false), a token that runs to
// the end of what was read is not taken yet, since its last digits may still be coming.
std::optional<std::string> find_access_link(std::string_view output, bool ended);

// "http://127.0.0.1:<port>" of a link, the origin the page bridge answers for; empty when
// the link does not start that way.
std::string access_link_origin(std::string_view link);

}  // namespace vantri::shell
