/*
 * Carries file contents between page and disk as base64, asking the user for the path through the
 * dialogs.
 */
#include "native_io.h"

#include "base64.h"
#include "file_io.h"

namespace vantri::shell {

namespace {

// The last component of the path in UTF-8, whatever the system's code page.
std::string utf8_name(const std::filesystem::path& path) {
    const auto name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

}  // namespace

nlohmann::json NativeIo::call(std::string_view method, const nlohmann::json& args) {
    if (method == "saveFile") return save_file(string_arg(args, 0), string_arg(args, 1));
    // Whatever is not "saveFile" lands here, which relies on the registry passing only listed
    // names.
    return open_file(string_arg(args, 0), string_arg(args, 1));
}

bool NativeIo::save_file(std::string_view name, std::string_view base64) {
    // Decoded before the dialog opens, so bad content never costs the user a question. Empty text
    // is valid and writes an empty file.
    const auto bytes = base64_decode(base64);
    if (name.empty() || !bytes) return false;
    const auto path = dialogs_.save(name);
    if (!path) return false;
    if (!write_file_bytes(*path, *bytes)) throw HostCallError{"写入文件失败"};
    return true;
}

std::string NativeIo::open_file(std::string_view label, std::string_view pattern) {
    const auto path = dialogs_.open(open_dialog_filter(label, pattern));
    if (!path) return nlohmann::json{{"ok", false}}.dump();
    const auto bytes = read_file_bytes(*path);
    if (!bytes) return nlohmann::json{{"error", "read_failed"}, {"ok", false}}.dump();
    // The replace handler keeps dump from throwing when a file name is not valid UTF-8.
    return nlohmann::json{{"base64", base64_encode(*bytes)},
                          {"name", utf8_name(*path)},
                          {"ok", true},
                          {"size", bytes->size()}}
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vantri::shell
