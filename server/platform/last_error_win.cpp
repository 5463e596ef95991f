/*
 * Wraps the thread's error code; call it before another Windows call replaces that code.
 */
#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

}  // namespace vantri::platform
