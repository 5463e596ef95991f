// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/stream_socket.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "stream_socket: not yet implemented on Windows";
}  // namespace

SocketWait wait_socket(SocketHandle, bool, std::chrono::milliseconds) { throw std::runtime_error(kMissing); }
long receive_some(SocketHandle, char*, std::size_t, bool) { throw std::runtime_error(kMissing); }
long send_some(SocketHandle, std::string_view, std::string_view, bool) { throw std::runtime_error(kMissing); }
long peek_some(SocketHandle, char*, std::size_t) { throw std::runtime_error(kMissing); }
bool socket_address(SocketHandle, bool, std::string&, int&) { throw std::runtime_error(kMissing); }
void close_socket(SocketHandle) {}

}  // namespace vantri::platform
