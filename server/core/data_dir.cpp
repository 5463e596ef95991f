/*
 * Chooses and creates the data directory, detects cloud-synchronised locations and vets file
 * names. Locations are compared only after both sides pass through the same normalisation, so case
 * and separator style do not matter. Failures to find or create the directory throw, whereas the
 * synchronisation check falls back to a less resolved path and still answers.
 */
#include "core/data_dir.h"

#include "core/app_error.h"
#include "core/file_error_reason.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "platform/app_data_folder.h"
#include "platform/directory.h"
#include "platform/environment.h"

namespace vantri {

namespace {

// Matches "C:" as well as "c:notes.db", which has no separator yet still names a drive.
bool has_drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The directory without a trailing separator, so that its last component is itself.
std::filesystem::path without_trailing_separator(std::filesystem::path dir) {
    while (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    return dir;
}

}  // namespace

std::filesystem::path default_data_dir() {
    std::string names;
    for (const platform::AppDataBase& base : platform::app_data_bases()) {
        if (auto v = platform::env_nonempty(std::string(base.variable).c_str())) {
            std::filesystem::path dir = path_from_utf8(*v);
            for (std::string_view folder : base.below) dir /= path_from_utf8(folder);
            return dir / kAppFolderName;
        }
        // Collects the variables already tried, so the error can tell the user which ones were
        // unset.
        if (!names.empty()) names += "、";
        names += base.variable;
    }
    throw AppError("DATA_DIR_UNAVAILABLE", "无法确定应用数据目录：" + names + " 均未设置，请通过 --data 指定数据目录");
}

void create_data_dir(const std::filesystem::path& dir) {
    const auto target = without_trailing_separator(dir);
    std::error_code ec;
    // An existing directory is accepted as it is; its permissions are not changed.
    if (std::filesystem::is_directory(target, ec)) return;
    // The probe may leave an error for a directory that does not exist yet; kept, it would skip
    // the creation below when there is no parent to create.
    ec.clear();
    // Parents get ordinary permissions and only the last component is made private. A bare name
    // such as "data" has an empty parent, so nothing is created above it.
    const auto parent = target.parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (!ec) platform::create_private_directory(target, ec);
    if (ec) throw AppError("DATA_DIR_UNAVAILABLE", "无法创建数据目录：" + path_to_utf8(dir) + "（" + file_error_reason(ec) + "）");
}

std::string normalize_path_for_compare(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    // Each fallback runs only if the previous step failed, so a path that cannot be resolved still
    // gets a comparable form.
    if (ec) resolved = std::filesystem::absolute(path, ec);
    if (ec) resolved = path;
    std::string text = path_to_utf8(resolved);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return ascii_lower(std::move(text));
}

std::string cloud_sync_service(const std::filesystem::path& dir) {
    const std::string d = normalize_path_for_compare(dir);
    if (d.find("/library/mobile documents/") != std::string::npos) return "iCloud Drive";
    for (const char* variable : {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"}) {
        const auto value = platform::env_nonempty(variable);
        if (!value) continue;
        std::string root = normalize_path_for_compare(path_from_utf8(*value));
        if (root.ends_with('/')) root.pop_back();
        // The added "/" keeps the match on whole components: root /users/a/onedrive covers
        // /users/a/onedrive/data but not /users/a/onedrive2.
        if (!root.empty() && (d == root || d.starts_with(root + "/"))) return "OneDrive";
    }
    // Catches a folder of that name even when none of the variables is set or matches.
    if (d.ends_with("/onedrive") || d.find("/onedrive/") != std::string::npos) return "OneDrive";
    return {};
}

std::string cloud_sync_warning(std::string_view service) {
    std::string text = "数据目录位于 ";
    text += service;
    text += " 同步目录内，多台设备同时打开可能损坏数据库；请退出程序后把数据目录迁到本地磁盘（默认 ";
    text += platform::usual_data_dir_text();
    text += "）。";
    return text;
}

bool is_safe_file_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        // In UTF-8 these controls are the byte C2 followed by 80 to 9F, so C2 85 is refused while
        // C2 A9 (©) passes.
        const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (byte < 0x20 || byte == 0x7F || c1) return false;
    }
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
    // A drive-qualified name means another directory where drives exist; refuse it
    // everywhere so that a name is accepted or refused alike on every platform.
    if (has_drive_prefix(name)) return false;
    // Last check by the platform's own path rules: the name must be exactly its own final
    // component after the round trip.
    return path_to_utf8(path_from_utf8(name).filename()) == name;
}

}  // namespace vantri
