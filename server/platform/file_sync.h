// Flushing a written file's contents to the disk before it is renamed over another, so a
// crash leaves either the old file or the whole new one.
#pragma once

#include <filesystem>

namespace vantri::platform {

// False when the file cannot be opened or flushed.
bool flush_file_to_disk(const std::filesystem::path& file);

}  // namespace vantri::platform
