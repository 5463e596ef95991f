// A full disk. A write the server could not finish because the disk holding its file
// was full (the database and its write-ahead log, backups, temporary files, downloads)
// becomes AppError "DISK_FULL" with kDiskFullMessage, which tells the user that nothing
// was saved; the HTTP edge answers it 507 and the command line prints it like any other.
// Making one notes it in the log: a WARN line naming the path and the space left on its
// disk, at most once a minute per path, so a burst of refused writes leaves one line.
// Thread-safe.
#pragma once

#include "core/app_error.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace vantri {

inline constexpr std::string_view kDiskFullCode = "DISK_FULL";
inline constexpr std::string_view kDiskFullMessage = "磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。";

// The error for a write to `where` that found the disk full; logs as above.
AppError disk_full_error(const std::filesystem::path& where);

// Only the log line, for callers that raise an error of their own (a backup names its
// directory).
void note_disk_full(const std::filesystem::path& where);

// Whether a system or file-system error means that no space is left.
bool is_disk_full(const std::error_code& error);

// disk_full_error for a std::system_error of a full disk (at the path of a
// std::filesystem::filesystem_error); nullopt for any other exception.
std::optional<AppError> disk_full_of(const std::exception& error);

// The rate limit's inner step, exposed for tests: whether a line for `where` is due at
// `now` (none in the minute before), recording it when it is.
bool disk_full_note_due(const std::filesystem::path& where, std::chrono::steady_clock::time_point now);

}  // namespace vantri
