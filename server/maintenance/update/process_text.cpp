/*
 * Builds message texts from a program's outcome, falling back step by step: a program that did not
 * start gives its error, one that ran gives its output, and one without output gives its exit
 * code.
 */
#include "maintenance/update/process_text.h"

namespace vantri {

namespace {

std::string not_started_text(const ProcessResult& result) {
    return result.error.empty() ? "程序未能启动" : result.error;
}

}  // namespace

std::string single_line(std::string_view text, std::size_t max_bytes) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // A non-blank character was found above, so the search from the end finds one too and the
    // length is at least 1.
    line = line.substr(first, line.find_last_not_of(" \t") - first + 1);
    if (line.size() > max_bytes) {
        line.resize(max_bytes);
        line += "…";
    }
    return line;
}

std::string last_nonblank_line(std::string_view text) {
    std::size_t end = text.size();
    while (true) {
        // Walks backwards line by line; the test for 0 keeps end - 1 from wrapping around. For
        // "a\n \n" it passes the empty tail and the blank line, then returns "a".
        const std::size_t newline = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view line = text.substr(begin, end - begin);
        const std::size_t last = line.find_last_not_of("\r \t");
        if (last != std::string_view::npos) {
            line = line.substr(0, last + 1);
            return std::string(line.substr(line.find_first_not_of(" \t")));
        }
        if (newline == std::string_view::npos) return {};
        end = newline;
    }
}

std::string process_failure_text(const ProcessResult& result) {
    if (result.started) {
        return "进程已启动，但无法获取退出状态：" + (result.error.empty() ? std::string("原因未知") : result.error);
    }
    return not_started_text(result);
}

std::string process_output_summary(const ProcessResult& result) {
    if (!result.started) return not_started_text(result);
    std::string line = single_line(result.output, 600);
    return line.empty() ? "退出码 " + std::to_string(result.exit_code) : line;
}

// Differs from process_output_summary in taking only the last non-blank line instead of joining
// the whole output.
std::string describe_process_result(const ProcessResult& result) {
    if (!result.started) return not_started_text(result);
    std::string line = last_nonblank_line(result.output);
    return line.empty() ? "退出码 " + std::to_string(result.exit_code) + "（无输出）" : line;
}

}  // namespace vantri
