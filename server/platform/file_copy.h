// Copying one file over another, every read and write checked: a write the disk takes
// only in part (a full disk) or a close that fails is an error, never a shorter copy
// reported as done. The target is created, or emptied when it is there, and holds the
// source's bytes once the call succeeds; after a failure it holds some prefix of them (the
// caller removes it). A source of 0 bytes gives an empty target. Neither file is flushed
// to the disk (file_sync.h). POSIX uses open, read and write; Windows uses CreateFileW,
// ReadFile and WriteFile, opening the source with read, write and delete sharing, so that
// SQLite may keep the database open beside the copy.
//
// A file that another program holds open without sharing it (Windows only) is refused
// with an error for which held_by_another_program() is true; the result names the file.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::platform {

struct FileCopy {
    std::error_code error;          // empty on success
    std::filesystem::path failed;   // the file the failure concerns: the source or the target
};

FileCopy copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the error says that another program holds the file (a sharing or lock
// violation); never on POSIX, which knows no such refusal.
bool held_by_another_program(const std::error_code& error);

}  // namespace vantri::platform
