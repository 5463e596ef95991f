#include "platform/file_rename.h"

#include "platform/last_error.h"

#include <windows.h>

namespace vantri::platform {

namespace {

constexpr int kNoReplaceAttempts = 20;
constexpr DWORD kNoReplacePauseMs = 10;

}  // namespace

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != FALSE) return {};
        const std::error_code error = last_error();
        const int code = error.value();
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
        if (attempt >= kNoReplaceAttempts || code != ERROR_SHARING_VIOLATION) return error;
        Sleep(kNoReplacePauseMs);
    }
}

}  // namespace vantri::platform
