// The one place where file-system paths and this program's texts meet. Every text here
// is UTF-8 (arguments, environment values, configuration, SQL, JSON, log lines), and a
// path is made from one and printed as one only through these two functions: a bare
// std::string given to std::filesystem::path, or path::string(), goes through the narrow
// code page on Windows, which garbles every non-ASCII name (a data directory "数据 2026").
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantri {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vantri
