#include "app/standalone_port.h"

#include "core/logger.h"
#include "core/text/path_text.h"

#include <charconv>
#include <exception>
#include <fstream>
#include <string>

namespace vantri {

namespace {

constexpr const char* kPortFile = "standalone-port.txt";

}  // namespace

std::optional<int> remembered_standalone_port(const std::filesystem::path& data_dir) {
    std::ifstream in(data_dir / kPortFile, std::ios::binary);
    std::string text;
    if (!in || !std::getline(in, text)) return std::nullopt;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

int bind_standalone_port(const std::filesystem::path& data_dir, const std::function<int(int port)>& bind) {
    const std::optional<int> last = remembered_standalone_port(data_dir);
    if (last) {
        try {
            return bind(*last);
        } catch (const std::exception&) {
            log_message(LogLevel::INFO, "上次的端口 " + std::to_string(*last) + " 已被占用，改用系统分配的端口");
        }
    }
    const int port = bind(0);
    const std::filesystem::path file = data_dir / kPortFile;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << port << '\n';
    out.flush();
    if (!out) log_message(LogLevel::WARN, "无法记下本次端口：" + path_to_utf8(file));
    return port;
}

}  // namespace vantri
