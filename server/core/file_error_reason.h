// The reason a file-system operation failed, in Chinese for the failures a user can act
// on (no permission, a file or a folder in the way, a full, read-only or failing disk, a
// path too long, a file another program holds) and the system's own text for the rest. For
// messages shown to the user; never empty.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace vantri {

// The reasons given for a file another program holds and for a full disk.
inline constexpr std::string_view kHeldFileReason = "文件被另一个程序占用";
inline constexpr std::string_view kNoSpaceReason = "磁盘空间不足";

std::string file_error_reason(const std::error_code& error);

}  // namespace vantri
