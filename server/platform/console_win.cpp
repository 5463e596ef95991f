#include "platform/console.h"

#include <windows.h>

namespace vantri::platform {

void use_utf8_console() {
    // Without a console (started detached or by a service) both calls fail harmlessly.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

}  // namespace vantri::platform
