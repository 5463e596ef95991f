#include "startup_timeout.h"

#include <cctype>

namespace vantri::shell {

std::optional<int> parse_timeout_seconds(std::string_view text, bool lenient) {
    std::size_t i = 0;
    if (lenient) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    }
    bool negative = false;
    if (lenient && i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
        if (value > 600) return std::nullopt;
    }
    if (negative || value < 1) return std::nullopt;
    return static_cast<int>(value);
}

StartupTimeout read_startup_timeout(const std::optional<std::string>& env_value,
                                    const std::vector<std::string>& args) {
    StartupTimeout result;
    if (env_value && !env_value->empty() && env_value->size() < 32) {
        if (auto s = parse_timeout_seconds(*env_value, true)) result.milliseconds = *s * 1000;
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--startup-timeout") continue;
        const auto& value = args[++i];
        if (auto s = parse_timeout_seconds(value, false)) {
            result.milliseconds = *s * 1000;
        } else {
            result.warnings.push_back("--startup-timeout 参数无效：" + value + "\n应为 1–600 的秒数，已沿用当前值 " +
                                      std::to_string(result.milliseconds / 1000) + " 秒。");
        }
    }
    return result;
}

}  // namespace vantri::shell
