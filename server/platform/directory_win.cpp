#include "platform/directory.h"

#include <windows.h>

namespace vantri::platform {

// A folder made in the user's own profile inherits its access list, which admits only the
// user, the system and administrators; elsewhere it takes its parent's list.
void create_private_directory(const std::filesystem::path& dir, std::error_code& ec) {
    ec.clear();
    if (CreateDirectoryW(dir.c_str(), nullptr)) return;
    const DWORD err = GetLastError();
    if (err == ERROR_ALREADY_EXISTS && std::filesystem::is_directory(dir, ec)) return;
    ec = err == ERROR_ALREADY_EXISTS ? std::make_error_code(std::errc::not_a_directory)
                                     : std::error_code(static_cast<int>(err), std::system_category());
}

}  // namespace vantri::platform
