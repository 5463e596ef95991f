// Where backups live: the configured [storage] backup_dir taken against the data
// directory. Pure path arithmetic, no file-system access, no failure.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantri {

// Empty text: base/"backups". An absolute path: used unchanged. Anything else: joined
// onto base.
std::filesystem::path resolve_backup_dir(const std::filesystem::path& base, std::string_view configured);

}  // namespace vantri
