/*
 * Leaves the console alone and only drops the detach variable, whatever its value.
 */
#include "platform/console.h"

#include <cstdlib>

namespace vantri::platform {

void use_utf8_console() {}

void detach_console_if_asked() { unsetenv(kDetachConsoleVariable); }

}  // namespace vantri::platform
