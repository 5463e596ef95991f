// The escape that spreadsheet files use in cell text for characters XML cannot carry:
// "_x" + four hexadecimal digits + "_" stands for the character with that code (a
// control character such as U+0001, or CR, which XML readers would turn into LF). An
// underscore that would otherwise start such an escape is itself written "_x005F_".
// The XLSX writer escapes with these rules and the reader decodes with them, so a text
// reads back byte for byte. Pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

// Whether an escape starts at `at` (hex digits in either case).
bool cell_escape_at(std::string_view text, std::size_t at);

// Appends the escape of one character below U+0100.
void append_cell_escape(std::string& out, unsigned char c);

// Every escape replaced by the UTF-8 of its character; an escape that names a surrogate
// stays as written.
std::string decode_cell_escapes(std::string_view text);

}  // namespace vantri
