/*
 * Binds the standalone server to the port kept in the data directory, falling back to one the
 * system chooses. bind_standalone_port reads the file through remembered_standalone_port, which
 * leaves the parsing to standalone_port_of. The file is written only when no usable port was found
 * in it.
 */
#include "app/standalone_port.h"

#include "core/logger.h"
#include "core/state_file.h"
#include "core/text/path_text.h"

#include <charconv>
#include <exception>
#include <string>

namespace vantri {

namespace {

constexpr const char* kPortFile = "standalone-port.txt";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The length is explicit because the set contains a NUL: a view built from the bare literal would
// stop there and hold four characters.
constexpr std::string_view kPassedOver = std::string_view(" \t\r\n\0", 5);

void remember_port(const std::filesystem::path& data_dir, int port) {
    std::string error;
    if (!write_state_text(data_dir / kPortFile, std::to_string(port) + "\n", error)) {
        log_message(LogLevel::WARN, "无法记下本次端口：" + error);
    }
}

}  // namespace

std::optional<int> standalone_port_of(std::string_view text) {
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    const std::size_t first = text.find_first_not_of(kPassedOver);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kPassedOver) - first + 1);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first non-digit without an error, so "80a" yields 80 and only the
    // end check rejects it.
    if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) return std::nullopt;
    return port;
}

std::optional<int> remembered_standalone_port(const std::filesystem::path& data_dir) {
    const OwnFileRead read = read_or_set_aside(data_dir / kPortFile);
    if (!read.bytes) return std::nullopt;
    return standalone_port_of(*read.bytes);
}

int bind_standalone_port(const std::filesystem::path& data_dir, const std::function<int(int port)>& bind) {
    const std::optional<int> last = remembered_standalone_port(data_dir);
    if (!last) {
        const int port = bind(0);
        remember_port(data_dir, port);
        return port;
    }
    // The second bind stands outside the try, so its failure reaches the caller.
    try {
        return bind(*last);
    } catch (const std::exception&) {
    }
    const int port = bind(0);
    log_message(LogLevel::WARN, "上次的端口 " + std::to_string(*last) + " 已被占用，本次改用端口 " + std::to_string(port) +
                                    "（本机草稿与待提交记录本次不可见），下次启动时再用端口 " + std::to_string(*last));
    return port;
}

}  // namespace vantri
