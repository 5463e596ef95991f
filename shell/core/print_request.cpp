/*
 * Reads the page's PDF request and builds the reply to it, both as JSON text through
 * nlohmann::json.
 */
#include "print_request.h"

#include <nlohmann/json.hpp>

namespace vantri::shell {

std::optional<std::string> parse_print_request(std::string_view message_json) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so is dropped by the next check.
    const auto message = nlohmann::json::parse(message_json, nullptr, false);
    if (!message.is_object()) return std::nullopt;
    const auto kind = message.find("kind");
    if (kind == message.end() || !kind->is_string() || *kind != "printPdf") return std::nullopt;
    const auto filename = message.find("filename");
    if (filename == message.end()) return std::string("导出.pdf");
    if (!filename->is_string()) return std::nullopt;
    return filename->get<std::string>();
}

std::string print_result_event(bool ok) {
    return nlohmann::json{{"code", ok ? "ok" : "error"}, {"event", "printPdf"}}.dump();
}

}  // namespace vantri::shell
