#include "support/loopback_http_server.h"

namespace vantri::test {

LoopbackHttpServer::LoopbackHttpServer(const std::function<void(httplib::Server&)>& routes) {
    routes(server_);
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is lost on a server that has not begun listening yet.
    while (!server_.is_running()) std::this_thread::yield();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    server_.stop();
    thread_.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace vantri::test
