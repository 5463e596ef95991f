// FileLock: an exclusive, non-blocking lock between processes on one file, held from
// try_lock until release or destruction. The lock belongs to the open file, so the
// kernel drops it when the process ends in any way; the file is opened close-on-exec,
// so no child process ever inherits it. Opening never truncates: a process that finds
// the lock busy leaves the file exactly as it was. Opening never blocks, and only a
// regular file is locked: anything else in its place (a fifo, a folder, a device) is
// failed with invalid_argument.
// On Windows the lock is three things, all dropped by the system when the process ends:
// two named mutexes, created owned, whose existence means the file is held (one named by
// the path, lock_mutex_name, which a process that finds taken does not open the file for;
// one named by the file's volume and file number, file_lock_mutex_name, which every
// spelling of the file meets: letter case, an 8.3 name, a relative path), and a byte-range
// lock far past the end of the file. Handed to another process, the mutexes keep the lock
// held after the process that took it has ended.
// On Windows a held lock may also hold other files against writing (hold_unwritable): they
// go wherever the lock goes (handed over with it, let go with it), so whoever holds the lock
// owns them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantri::platform {

class FileLock {
public:
    enum class Result { acquired, busy, failed };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens (creating it when missing) and tries to lock the file. Releases any lock
    // this object held before. On failed, error() tells why.
    Result try_lock(const std::filesystem::path& file);

    // The same for a file that must be there already: one that is missing, or was
    // deleted before the lock was taken, is failed with no_such_file_or_directory.
    Result try_lock_existing(const std::filesystem::path& file);

    // As try_lock, but only a regular file of its own is opened and locked: a symbolic link
    // (on Windows any reparse point) in the file's place is never followed (failed with
    // too_many_symbolic_link_levels), a device is never opened, and a file with another name
    // as well (a hard link, whose other name may be anywhere on the volume) is failed with
    // too_many_links once locked (busy while another process holds it), so nothing written
    // under the lock reaches another file.
    Result try_lock_unlinked(const std::filesystem::path& file);

    bool held() const;

    // Whether `file` names the very file this object holds locked: false while nothing is
    // held, and once that file was removed, renamed away or replaced under the name.
    bool still_named(const std::filesystem::path& file) const;
    const std::error_code& error() const { return error_; }

    // Replaces the file's contents with text while the lock is held. The new text is
    // written over the start before the file is cut to its length, so a reader of the
    // first line never sees an empty file. Returns false, with error() telling why, when
    // it could not be written.
    bool replace_contents(std::string_view text);

    // Holds `file` as well until the lock is let go of, here and in every process the lock
    // is handed to. Windows: a handle that shares reading and deleting but not writing, so
    // no other program opens the file for writing or cuts it, while a rename of it (or its
    // removal) still goes through; a file some program has open for writing, a folder and
    // a reparse point are refused. POSIX keeps no writer out: nothing is held there (the
    // caller checks the file's hash again right before it acts on it). False, with error()
    // telling why, when the lock is not held or the file cannot be held.
    bool hold_unwritable(const std::filesystem::path& file);

    void release();

    // The system's objects behind the held lock, for start_detached to hand over (POSIX:
    // the descriptor; Windows: the mutexes, the file and the files held unwritable, in this
    // order); empty while nothing is held.
    std::vector<std::intptr_t> native_handles() const;

private:
    Result lock(const std::filesystem::path& file, bool create, bool follow = true);

#if defined(_WIN32)
    void* mutex_ = nullptr;       // HANDLE of the mutex named by the path
    void* file_mutex_ = nullptr;  // HANDLE of the mutex named by the file
    void* file_ = nullptr;   // HANDLE of the open, range-locked file
    std::vector<void*> unwritable_;  // HANDLEs of the files held against writing
#else
    int fd_ = -1;
#endif
    std::error_code error_;
};

// A program that start_detached started with locks finds them named in this variable
// (POSIX: the descriptors, from kHandedLockDescriptor on; Windows: the handles, the files
// held unwritable among them; in decimal, separated by ","), and passes them on to the
// programs it starts in turn.
inline constexpr const char* kHandedLockVariable = "VANTRI_HANDED_LOCK";
inline constexpr int kHandedLockDescriptor = 3;

// Lets go of the locks handed to this process, if any, and of the files held with them, and
// removes the variable from its environment, so that nothing it starts later holds them.
void release_handed_lock();

// The name of a lock file's mutex on Windows: "Local\com.kavel.vantri.instance." and, in
// decimal, the 64-bit FNV-1a hash of the lexically normal path's UTF-16 code units, each
// as two bytes, the low one first. Two spellings of one file give two names.
std::string lock_mutex_name(const std::filesystem::path& file);

// The name of the mutex every spelling of one lock file meets on Windows:
// "Local\com.kavel.vantri.file." and the volume's serial number and the file number, in
// decimal, separated by ".".
std::string file_lock_mutex_name(std::uint32_t volume, std::uint64_t file_number);
std::uint64_t fnv1a_utf16(std::u16string_view text);

}  // namespace vantri::platform
