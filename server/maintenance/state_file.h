// The small JSON state files of backup and restore ("backup-status.json",
// ".restore-request.json", ".restore-result.json"): one JSON object, indented by two
// spaces, UTF-8 as it is, keys in ascending order, one final line feed. A file is written
// to a ".tmp" sibling (owner-only, like the database) and renamed over the old one, so a
// reader sees the old or the new file, never a partial one.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace vantri {

// True when the file now holds the value. Otherwise false with `error` set to
// "无法写入 <tmp>" or "无法替换 <file>：<reason>"; the old file (or none) stays and the
// ".tmp" sibling is removed.
bool write_state_file(const std::filesystem::path& file, const nlohmann::json& value, std::string& error);

// The file's JSON object; nothing when it is missing, unreadable, not JSON or not an object.
std::optional<nlohmann::json> read_state_object(const std::filesystem::path& file);

}  // namespace vantri
