// The serve step of the start-up: the one HttpServer of the run, its address and
// access link on standard output, and its stop.
#include "app/access_link.h"
#include "app/services.h"
#include "app/startup_hooks.h"
#include "core/logger.h"
#include "core/token.h"
#include "http/server/http_server.h"
#include "http/user_service.h"

#include <iostream>
#include <memory>

namespace vantri {

namespace {

std::unique_ptr<HttpServer> http_server;

void print_and_flush(const std::string& text) {
    std::cout << text;
    std::cout.flush();
}

}  // namespace

void start_http_server(const RunSettings& settings, const std::string& data_dir_warning, int argc, char** argv) {
    const std::string launch_token = random_hex(32);
    auto server = std::make_unique<HttpServer>(services(), build_server_info(settings, data_dir_warning, argc, argv),
                                               launch_token);
    if (settings.network_mode) {
        const int port = server->bind(settings.listen, settings.port);
        const std::string address = settings.listen + ":" + std::to_string(port);
        log_message(LogLevel::INFO, "监听 " + address);
        server->start();
        http_server = std::move(server);
        print_and_flush("服务地址: http://" + address + "/\n局域网访问时，把监听地址换成本机 IP；使用用户名与口令登录。\n");
        if (!services().users.has_password(kBuiltinAdminId)) {
            const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "vantri-server";
            print_and_flush("警告: 内置管理员尚未设置口令。请先执行（服务可先停止）:\n  VANTRI_PASSWORD=<新口令> " + program +
                            " --data <数据目录> --set-password admin\n");
            log_message(LogLevel::WARN, "内置管理员尚未设置口令");
        }
        return;
    }
    const int port = server->bind("127.0.0.1", 0);
    log_message(LogLevel::INFO, "监听 127.0.0.1:" + std::to_string(port));
    server->start();
    http_server = std::move(server);
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The shell reads the link from this output: both lines go out in one write.
    print_and_flush("服务地址: " + base + "\n访问地址: " + build_access_link(base, launch_token) + "\n");
    print_and_flush("当前构建未包含 WebView 壳，请用浏览器打开上面的访问地址。\n");
}

bool http_server_running() { return http_server && http_server->is_running(); }

void stop_http_server() {
    if (!http_server) return;
    http_server->stop();
    http_server.reset();  // before the services it refers to, which live until exit
}

}  // namespace vantri
