#include "platform/console.h"

namespace vantri::platform {

void use_utf8_console() {}

}  // namespace vantri::platform
