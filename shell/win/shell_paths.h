// The shell's folders: the program's own folder and the data folder "com.kavel.vantri"
// under LOCALAPPDATA (under the program's folder when that variable is missing, empty or
// 260 characters or longer). Nothing here creates a folder but ensure_dir.
#pragma once

#include <string>

namespace vantri::shell {

// The running program's folder; empty when its path cannot be read or has no backslash.
std::wstring exe_dir();

std::wstring shell_data_dir();

// Creates every folder along the path; failures (existing folder, drive, no access) are
// ignored.
void ensure_dir(const std::wstring& path);

}  // namespace vantri::shell
