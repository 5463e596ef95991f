#include "platform/file_sync.h"

#include "platform/file_holder.h"
#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

namespace {

constexpr int kRenameAttempts = 20;
constexpr DWORD kRenamePauseMs = 10;

// FlushFileBuffers over a handle opened for writing; `flags` FILE_FLAG_BACKUP_SEMANTICS
// opens a folder.
std::error_code flush_handle_of(const std::filesystem::path& path, DWORD flags) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    std::error_code error;
    if (FlushFileBuffers(handle) == FALSE) error = last_error();
    CloseHandle(handle);
    return error;
}

class WindowsFileSync final : public FileSync {
public:
    std::error_code flush_file(const std::filesystem::path& file) override {
        return flush_handle_of(file, FILE_ATTRIBUTE_NORMAL);
    }

    std::error_code flush_directory(const std::filesystem::path& dir) override {
        const std::error_code error = flush_handle_of(dir, FILE_FLAG_BACKUP_SEMANTICS);
        // A file system that refuses to flush a folder (or to open one for writing) keeps
        // its entries itself: NTFS logs them, MoveFileExW writes through.
        const int code = error.value();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION || code == ERROR_INVALID_PARAMETER) return {};
        return error;
    }

    std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                bool& renamed) override {
        renamed = false;
        // A reader that has the target open without delete sharing holds it for a moment.
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE) {
                renamed = true;
                return {};
            }
            const std::error_code error = last_error();
            const int code = error.value();
            // With MOVEFILE_WRITE_THROUGH the move may be done and only its flush have failed:
            // the source's name is then gone.
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND &&
                GetFileAttributesW(from.c_str()) == INVALID_FILE_ATTRIBUTES && GetLastError() == ERROR_FILE_NOT_FOUND &&
                GetFileAttributesW(to.c_str()) != INVALID_FILE_ATTRIBUTES) {
                renamed = true;
                return error;
            }
            if (code != ERROR_SHARING_VIOLATION && code != ERROR_ACCESS_DENIED) return error;
            if (attempt >= kRenameAttempts) {
                // MoveFileExW says "access denied" for a target that another program holds
                // open, with delete sharing or without: the holder is named as such.
                if (code == ERROR_ACCESS_DENIED) {
                    if (const std::error_code held = refusal_by_holder(to, HeldAccess::open_at_all)) return held;
                }
                return error;
            }
            Sleep(kRenamePauseMs);
        }
    }
};

}  // namespace

FileSync& system_file_sync() {
    static WindowsFileSync sync;
    return sync;
}

}  // namespace vantri::platform
