/*
 * Keeps one process-wide pointer to the FileSync in use and falls back to the system's when it is
 * null; the pointer is not owned.
 */
#include "platform/file_sync.h"

#include <atomic>

namespace vantri::platform {

namespace {

std::atomic<FileSync*> in_use{nullptr};

}  // namespace

FileSync& file_sync() {
    FileSync* sync = in_use.load();
    return sync != nullptr ? *sync : system_file_sync();
}

void set_file_sync(FileSync* sync) { in_use.store(sync); }

std::filesystem::path folder_of(const std::filesystem::path& file) {
    const std::filesystem::path parent = file.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// An empty error_code tests false, so success gives true.
bool flush_file_to_disk(const std::filesystem::path& file) { return !file_sync().flush_file(file); }

}  // namespace vantri::platform
