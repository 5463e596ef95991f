// The one place where a file-system path becomes text for a library that wants UTF-8
// (SQLite's file names, paths bound into SQL). Elsewhere paths are printed natively.
#pragma once

#include <filesystem>
#include <string>

namespace vantri {

std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace vantri
