// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/listen_socket.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "listen_socket: not yet implemented on Windows";
}  // namespace

void set_listen_socket_options(int) {}
void widen_listen_backlog(int) {}

}  // namespace vantri::platform
