// LoopbackHttpServer: an httplib::Server of a test's own on 127.0.0.1 at a free port. The
// routes are set by the given function before it listens; it listens on its own thread
// from construction until destruction.
#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace vantri::test {

class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(const std::function<void(httplib::Server&)>& routes);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path) const;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace vantri::test
