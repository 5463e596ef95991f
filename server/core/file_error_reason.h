// The reason a file-system operation failed, in Chinese for the failures a user can act
// on (no permission, a file or a folder in the way, a full or read-only disk, a path too
// long, a file another program holds) and the system's own text for the rest. For
// messages shown to the user; never empty.
#pragma once

#include <string>
#include <system_error>

namespace vantri {

std::string file_error_reason(const std::error_code& error);

}  // namespace vantri
