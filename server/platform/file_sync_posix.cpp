/*
 * Makes file contents, folder entries and renames durable by opening the path and calling fsync on
 * it. One object without state serves the whole process. A rename is done first and the folders it
 * changed are flushed after it, so an error can come back for a rename that has taken place.
 */
#include "platform/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vantri::platform {

namespace {

std::error_code errno_code() { return {errno, std::generic_category()}; }

// fsync(2) of what `path` names, opened read-only (enough for fsync on Linux).
std::error_code fsync_path(const std::filesystem::path& path, int extra_flags) {
    int fd = -1;
    // A signal can interrupt the open; only that failure is tried again.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_code();
    std::error_code error;
    // errno is read before close can change it.
    if (::fsync(fd) != 0) error = errno_code();
    ::close(fd);
    return error;
}

class PosixFileSync final : public FileSync {
public:
    std::error_code flush_file(const std::filesystem::path& file) override { return fsync_path(file, 0); }

    std::error_code flush_directory(const std::filesystem::path& dir) override {
        const std::error_code error = fsync_path(dir, O_DIRECTORY);
        // Some file systems cannot fsync a folder; they keep its entries by other means.
        if (error == std::errc::invalid_argument || error == std::errc::operation_not_supported) return {};
        return error;
    }

    std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool& renamed) override {
        renamed = false;
        if (::rename(from.c_str(), to.c_str()) != 0) return errno_code();
        renamed = true;
        const std::filesystem::path to_folder = folder_of(to);
        const std::filesystem::path from_folder = folder_of(from);
        // The folder with the new name goes first; when both names share a folder, as in "d/a" to
        // "d/b", one flush covers both.
        if (const std::error_code error = flush_directory(to_folder)) return error;
        return from_folder == to_folder ? std::error_code() : flush_directory(from_folder);
    }
};

}  // namespace

FileSync& system_file_sync() {
    static PosixFileSync sync;
    return sync;
}

}  // namespace vantri::platform
