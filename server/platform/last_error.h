// The calling thread's last error of a Windows call (GetLastError) as a std::error_code
// of the system category. Windows only: implemented in last_error_win.cpp for the other
// *_win.cpp files.
#pragma once

#include <system_error>

namespace vantri::platform {

std::error_code last_error();

}  // namespace vantri::platform
