#include "single_instance.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <glib-unix.h>
#include <glib.h>

#include "core/sha256.h"

namespace vantri::shell {

namespace {

socklen_t socket_address(sockaddr_un& addr, const std::filesystem::path& data_dir) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string name = "vantri-shell-" + std::to_string(::getuid()) + "-" +
                             sha256_hex(sha256(data_dir.string())).substr(0, 16);
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

}  // namespace

SingleInstance::~SingleInstance() {
    if (watch_) g_source_remove(watch_);
    if (fd_ >= 0) ::close(fd_);
}

SingleInstance::Outcome SingleInstance::claim(const std::filesystem::path& data_dir) {
    sockaddr_un addr;
    const auto len = socket_address(addr, data_dir);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return Outcome::First;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0) return Outcome::First;
    const bool taken = errno == EADDRINUSE;
    ::close(fd_);
    fd_ = -1;
    if (!taken) return Outcome::First;
    const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client >= 0) {
        if (::connect(client, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
            [[maybe_unused]] auto n = ::write(client, "present\n", 8);
        }
        ::close(client);
    }
    return Outcome::Other;
}

void SingleInstance::listen(std::function<void()> present) {
    if (fd_ < 0) return;
    present_ = std::move(present);
    watch_ = g_unix_fd_add(
        fd_, G_IO_IN,
        [](int fd, GIOCondition, gpointer data) -> gboolean {
            const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                ::close(client);
                static_cast<SingleInstance*>(data)->present_();
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

}  // namespace vantri::shell
