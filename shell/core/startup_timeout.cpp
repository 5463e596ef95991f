/*
 * Settles the start limit and judges, against it, a server that is slow to start.
 * read_startup_timeout gives the limit; StartupSilence keeps two times, of the last output and of
 * the last move, as atomics because one thread writes and another reads them. The three predicates
 * combine those times with the progress read from the output to decide on closing, waiting or
 * asking. The text functions then word the question or the failure box.
 */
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
        // Checked at each digit, so a long run of digits cannot overflow value: "6000" is refused
        // at its fourth digit. The lower bound has to wait for the end, since the first digits of
        // a valid number may be below it.
        if (value > 600) return std::nullopt;
    }
    if (negative || value < kMinStartupTimeoutSeconds) return std::nullopt;
    return static_cast<int>(value);
}

StartupTimeout read_startup_timeout(const std::optional<std::string>& env_value,
                                    const std::vector<std::string>& args) {
    StartupTimeout result;
    // A value of the variable that cannot be used is passed over without a warning, unlike an
    // option's.
    if (env_value && !env_value->empty() && env_value->size() < 32) {
        if (auto s = parse_timeout_seconds(*env_value, true)) result.milliseconds = *s * 1000;
    }
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] != "--startup-timeout") continue;
        // Stepping over the value keeps it from being read as an option itself. An invalid value
        // leaves the limit set so far, and its warning names that limit; an option without a value
        // after it is ignored.
        const auto& value = args[++i];
        if (auto s = parse_timeout_seconds(value, false)) {
            result.milliseconds = *s * 1000;
        } else {
            result.warnings.push_back("--startup-timeout 参数无效：" + value + "\n应为 " + std::to_string(kMinStartupTimeoutSeconds) +
                                      "–600 的秒数，已沿用当前值 " +
                                      std::to_string(result.milliseconds / 1000) + " 秒。");
        }
    }
    return result;
}

namespace {

int left_of(const std::atomic<StartupSilence::Clock::rep>& since, int limit_ms, StartupSilence::Clock::time_point now) {
    const auto quiet = now - StartupSilence::Clock::time_point(StartupSilence::Clock::duration(since.load()));
    // The quiet time is rounded up, so a timer set for the result finds 0 when it is due, not a
    // fraction: with a limit of 30,000 ms and 10,000.2 ms of quiet, 30,000 - 10,001 = 19,999 ms
    // are left.
    const auto left = std::chrono::milliseconds(limit_ms) - std::chrono::ceil<std::chrono::milliseconds>(quiet);
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

void StartupSilence::heard(bool moved, Clock::time_point now) {
    heard_ = now.time_since_epoch().count();
    // Output that did not move renews heard_ alone, and that gap between the two times is what
    // startup_step_stalled looks for.
    if (moved) moved_ = now.time_since_epoch().count();
}

int StartupSilence::left_ms(int limit_ms, Clock::time_point now) const { return left_of(moved_, limit_ms, now); }

bool StartupSilence::heard_within(int limit_ms, Clock::time_point now) const {
    return left_of(heard_, limit_ms, now) > 0;
}

bool startup_close_allowed(const StartupProgress& progress, const StartupSilence& silence, int limit_ms) {
    return !progress.busy() || silence.left_ms(limit_ms) == 0;
}

bool stop_waits_for_server(const StartupProgress& progress, const StartupSilence& silence, int limit_ms) {
    return progress.step.running && silence.left_ms(limit_ms) > 0;
}

bool startup_step_stalled(const StartupProgress& progress, const StartupSilence& silence, int limit_ms) {
    return progress.busy() && silence.left_ms(limit_ms) == 0 && silence.heard_within(limit_ms);
}

// Expects a restore or a step to be running, as startup_step_stalled requires; otherwise the
// step's words would be empty.
std::string startup_stalled_text(int limit_ms, const StartupProgress& progress) {
    const auto& restore = progress.restore;
    const auto& step = progress.step;
    std::string text;
    if (restore.running) {
        text = "服务端恢复数据库";
        if (!restore.file.empty()) text += "（备份 " + restore.file + "）";
        text += step.running ? "时在“" + step.words + "”这一步" : std::string("时复制备份");
    } else {
        text = "服务端在“" + step.words + "”这一步";
    }
    text += "已有 " + std::to_string(limit_ms / 1000) + " 秒没有进展";
    // A step inside a restore is the part that stands still, so its percent is shown rather than
    // the copy's.
    if (const auto percent = step.running ? step.percent : restore.percent)
        text += "（停在 " + std::to_string(*percent) + "%）";
    text += "，可能是磁盘或网络驱动器没有响应。\n\n要停止服务端并关闭本窗口吗？";
    if (restore.running) text += "停止后数据库保持完整，这次恢复留到下次启动时再执行。";
    return text + "选“否”继续等待。";
}

std::string startup_timeout_text(int limit_ms, const StartupProgress& progress, const std::string& tail) {
    const std::string seconds = std::to_string(limit_ms / 1000);
    std::string text = "等待服务端启动超时（" + seconds + " 秒）。\n\n";
    if (progress.step.running) {
        text += "服务端在“" + progress.step.words + "”这一步";
        if (progress.step.percent) text += "（已完成 " + std::to_string(*progress.step.percent) + "%）";
        text += "已有 " + seconds + " 秒没有任何输出，可能已停止响应。\n\n";
    }
    return text + "可用 --startup-timeout <秒> 或环境变量 VANTRI_SHELL_STARTUP_TIMEOUT 调整等待上限。\n\n最后输出：\n" + tail;
}

}  // namespace vantri::shell
