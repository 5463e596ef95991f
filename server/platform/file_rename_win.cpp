/*
 * Moves a file to a free name and tries again while a sharing violation lasts; a switch shared by
 * the whole process makes calls refuse before they touch the disk.
 */
#include "platform/file_rename.h"

#include "platform/last_error.h"

#include <windows.h>

#include <atomic>

namespace vantri::platform {

namespace {

constexpr int kNoReplaceAttempts = 20;
constexpr DWORD kNoReplacePauseMs = 10;

std::atomic<bool> refused_for_test{false};

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (refused_for_test) return std::make_error_code(std::errc::operation_not_supported);
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) return {};
        const std::error_code error = last_error();
        const int code = error.value();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
        // Attempts 0 to 20 make 21 moves with 20 pauses of 10 ms between them, about 200 ms in
        // all, before the violation is returned.
        if (attempt >= kNoReplaceAttempts || code != ERROR_SHARING_VIOLATION) return error;
        Sleep(kNoReplacePauseMs);
    }
}

void refuse_no_replace_renames_for_test(bool on) { refused_for_test = on; }

}  // namespace vantri::platform
