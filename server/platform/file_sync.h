// Putting written files on the disk, so that a power cut or a crash after a call returned
// leaves what it made durable: a file's whole content, a folder's entries (files made,
// renamed or removed in it), a file renamed over another. POSIX uses fsync on the file and
// on its folder; Windows uses FlushFileBuffers and MoveFileExW with MOVEFILE_WRITE_THROUGH.
//
// Every call goes through the FileSync in use: the system's, unless a test put its own in
// place to record the calls (set_file_sync, between whole operations of the code under
// test, never while one runs). The members report a failure in their result (empty on
// success) and never raise; any thread may call them.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::platform {

class FileSync {
public:
    virtual ~FileSync() = default;
    // The file's content and size.
    virtual std::error_code flush_file(const std::filesystem::path& file) = 0;
    // The folder's entries. A file system that has no such flush (it keeps its folders on
    // the disk by itself) reports no error.
    virtual std::error_code flush_directory(const std::filesystem::path& dir) = 0;
    // Renames `from` over `to`, replacing it, and returns once the new name is on the disk.
    // `renamed` tells whether the rename itself was done: on a failure with `renamed`
    // false `to` is untouched and `from` stays; with `renamed` true `from` is now `to` and
    // only its flush to the disk failed (a power cut may still bring the old `to` back). On
    // Windows a target that a reader holds open is tried again for up to about 0.2 s; one
    // still held then gives a sharing violation (held_by_another_program(), file_copy.h).
    virtual std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                        bool& renamed) = 0;
    // As above, for a caller to which a failure is one whether or not the name changed.
    std::error_code rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
        bool renamed = false;
        return rename_over(from, to, renamed);
    }
};

// The operating system's.
FileSync& system_file_sync();
// The one in use.
FileSync& file_sync();
// Puts `sync` in use; nullptr puts the system's back.
void set_file_sync(FileSync* sync);

// The folder a file is in ("." for a bare name).
std::filesystem::path folder_of(const std::filesystem::path& file);

// False when the file cannot be opened or flushed.
bool flush_file_to_disk(const std::filesystem::path& file);

}  // namespace vantri::platform
