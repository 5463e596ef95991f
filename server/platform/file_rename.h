// Giving a finished file its name without taking that name from anyone: the rename
// succeeds only when nothing exists under the new name, so two writers that picked the
// same name never overwrite each other, and a file someone put there stays. The rename
// is atomic: the file is seen under one name or the other, never both or neither.
// POSIX uses renameat2 with RENAME_NOREPLACE, and where the file system has no such
// rename, link(2) then unlink(2) of the old name (link refuses an existing name).
// Windows uses MoveFileExW without MOVEFILE_REPLACE_EXISTING, with
// MOVEFILE_WRITE_THROUGH; a source that a reader holds open for a moment is tried again
// for up to about 0.2 s. The source may be held open by its writer (on Windows with
// delete sharing). The folder's entries are not flushed here (file_sync.h).
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::platform {

// Renames `from` to `to` when nothing exists at `to`. A taken name gives
// std::errc::file_exists and changes nothing; a file system that has neither way of
// renaming without replacing (FAT or exFAT through FUSE, some SMB shares: renameat2
// refuses the flag and link(2) is not permitted) gives std::errc::operation_not_supported
// and changes nothing; any other failure the system's error.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// For tests: while on, rename_no_replace meets a file system without either way, in
// every process that sets it.
void refuse_no_replace_renames_for_test(bool on);

}  // namespace vantri::platform
