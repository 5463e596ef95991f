/*
 * Builds the start-up failure box from the exit code and the server's last output, choosing its
 * wording by whether that output holds more than blanks.
 */
#include "server_end_message.h"

namespace vantri::shell {

namespace {

std::string last_said_line(const std::string& text) {
    constexpr const char* kBlanks = " \t\r\n";
    const std::size_t end = text.find_last_not_of(kBlanks);
    if (end == std::string::npos) return {};
    const std::size_t line_end = text.find_last_of("\r\n", end);
    const std::size_t start = line_end == std::string::npos ? 0 : line_end + 1;
    // The character at end is not blank and lies at or after start, so this search cannot fail:
    // "a\n  b \n" gives "b".
    const std::size_t first = text.find_first_not_of(" \t", start);
    return text.substr(first, end + 1 - first);
}

}  // namespace

std::string server_end_message(unsigned long exit_code, const std::string& tail) {
    const std::string head = "服务端未能启动（退出码 " + std::to_string(exit_code) + "）";
    const std::string reason = last_said_line(tail);
    if (reason.empty()) {
        return head + "，没有给出访问地址。\n\n常见原因：数据目录不可写、数据库被其他实例占用、配置文件有误。\n\n最后输出：\n" + tail;
    }
    return head + "：" + reason + "\n\n最后输出：\n" + tail;
}

}  // namespace vantri::shell
