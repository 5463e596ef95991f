// The data directory: where it is when nothing names it, creating it, whether it lies in
// a cloud-synchronised folder (where two machines could open one SQLite file), and which
// client-supplied file names may be joined to a directory of it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

inline constexpr std::string_view kAppFolderName = "com.kavel.vantri";

// First of: $LOCALAPPDATA/com.kavel.vantri, $USERPROFILE/AppData/Local/com.kavel.vantri,
// $PROGRAMDATA/com.kavel.vantri, and elsewhere than Windows $XDG_DATA_HOME/com.kavel.vantri,
// $HOME/.local/share/com.kavel.vantri (a variable counts when set and non-empty).
// Throws AppError "DATA_DIR_UNAVAILABLE" when none is set. Creates nothing.
std::filesystem::path default_data_dir();

// Creates the directory with its missing parents; the directory itself, when created
// here, is private to the current user. Throws AppError "DATA_DIR_UNAVAILABLE"
// "无法创建数据目录：<path>（<reason>）" with the reason in words.
void create_data_dir(const std::filesystem::path& dir);

// "iCloud Drive", "OneDrive", or empty when dir is not in a synchronised folder.
std::string cloud_sync_service(const std::filesystem::path& dir);

// The warning shown when the data directory lies in a synchronised folder.
std::string cloud_sync_warning(std::string_view service);

// Comparison form of a path: resolved as far as it exists (else absolute, else as is),
// "/" separators, ASCII letters lower-cased.
std::string normalize_path_for_compare(const std::filesystem::path& path);

// Whether a client-supplied file name may be joined to a directory: non-empty, not "."
// or "..", no "/" or backslash, no drive or root part, no control character (C0, DEL,
// or U+0080–U+009F in UTF-8): a NUL would cut the name where the file is opened.
bool is_safe_file_name(std::string_view name);

}  // namespace vantri
