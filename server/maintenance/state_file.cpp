/*
 * Saves a JSON value as indented text by way of a sibling file renamed into place, and reads one
 * back as an optional that is empty when the file yields no JSON object.
 */
#include "maintenance/state_file.h"

#include "core/file_error_reason.h"
#include "core/text/path_text.h"
#include "platform/owner_only_file.h"

#include <fstream>

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

bool write_state_file(const fs::path& file, const json& value, std::string& error) {
    fs::path tmp = file;
    tmp += ".tmp";
    // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw out of a
    // function that reports failure by its return value.
    const std::string text = value.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (!platform::write_private_file(tmp, text).written) {
        error = "无法写入 " + path_to_utf8(tmp);
        return false;
    }
    std::error_code ec;
    fs::rename(tmp, file, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(file, ignored);
        ec.clear();
        fs::rename(tmp, file, ec);
    }
    if (ec) {
        error = "无法替换 " + path_to_utf8(file) + "：" + file_error_reason(ec);
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return false;
    }
    return true;
}

std::optional<json> read_state_object(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value.
    json value = json::parse(in, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace vantri
