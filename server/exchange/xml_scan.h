// The text scanner of the workbook reader: finds elements and attributes in the few
// SpreadsheetML parts an import needs, byte by byte over UTF-8, without building a tree.
// Names are matched literally and case-sensitively: no namespaces, so a prefixed element
// is another element. No DTD, no entity expansion beyond the five predefined entities and
// character references, so nothing in a part can make it refer to anything else. Every
// function here is linear in its input and pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

// Space, tab, LF and CR: what the reader trims and what counts as a blank cell.
inline constexpr std::string_view kXmlBlanks = " \t\n\r";

// The first occurrence of `needle` at or after `from`, or npos: a plain substring search,
// quick over a whole part.
std::size_t find_text(std::string_view text, std::string_view needle, std::size_t from = 0);

// A start tag as found by find_xml_tag.
struct XmlTag {
    static constexpr std::size_t npos = std::string_view::npos;
    std::size_t begin = npos;  // the "<"; npos when there is no such element
    std::size_t end = npos;    // the closing ">"; npos when the tag is unterminated
    bool self_closing = false; // "/" right before the ">"
    std::string_view text;     // between "<" and ">", the name first

    bool found() const { return begin != npos; }
    bool terminated() const { return end != npos; }
};

// The first start tag of element `name` at or after `from`: "<", the name, then a blank,
// "/" or ">" (so a search for c passes over col and cols). Its end is the first ">"
// outside a run quoted with " or '.
XmlTag find_xml_tag(std::string_view text, std::size_t from, std::string_view name);

// The value of attribute `name` in a tag's text: the name at the start of the text or
// after a blank, directly followed by "=" and a quote, up to the next same quote. Not
// found: "". The value is not unescaped.
std::string_view xml_attribute(std::string_view tag_text, std::string_view name);

// The five predefined entities and decimal or hexadecimal character references decoded
// (a code point above U+10FFFF gives nothing); every other "&...;" is kept as written, as
// is an "&" with no ";" after it. One pass: "&amp;lt;" gives "&lt;".
std::string xml_unescape(std::string_view text);

// The text without its phonetic runs: each "<rPh" through the next "</rPh>" goes, as
// often as one is left, also where removing one joins the pieces of another; an "<rPh"
// with no "</rPh>" after it stays.
std::string strip_phonetic_runs(std::string_view text);

// The unescaped contents of every `t` element in order, after strip_phonetic_runs and
// with the spreadsheet's "_xHHHH_" escapes decoded (core/text/cell_escape.h); a
// self-closing `t` adds nothing, and a `t` that is unterminated or never closed ends
// the collection. Blanks are kept as written.
std::string collect_text_runs(std::string_view text);

std::string_view trim_blank(std::string_view text);

}  // namespace vantri
