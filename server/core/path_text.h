// The one place where a file-system path becomes text for a library that wants UTF-8
// (SQLite's file names, paths bound into SQL), and back for a path that arrives as UTF-8
// text (configuration values, arguments of the updater). Elsewhere paths are printed
// natively.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vantri
