// Tidying the operating system's message for an error number before it stands inside one
// of our own texts: insert markers ("%1", "%n", "%%") resolved to spaces or a percent
// sign, blanks collapsed, spaces before closing and after opening marks dropped, empty
// bracket and quote pairs removed, stray separators at either end and before a closing
// full stop removed. A text left with no more than sentence-ending marks becomes empty.
// Pure text function on UTF-8 bytes.
#pragma once

#include <string>
#include <string_view>

namespace vantri::platform {

std::string tidy_system_message(std::string_view text);

}  // namespace vantri::platform
