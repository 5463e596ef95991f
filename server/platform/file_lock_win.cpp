#include "platform/file_lock.h"

#include "platform/environment.h"
#include "platform/last_error.h"
#include "platform/utf16_text.h"

#include <windows.h>

#include <charconv>

namespace vantri::platform {

namespace {

// Far past any content, so the range lock never stands in the way of reading the file.
constexpr DWORD kLockOffsetHigh = 0x40000000;

}  // namespace

FileLock::~FileLock() { release(); }

bool FileLock::held() const { return file_ != nullptr; }

bool FileLock::still_named(const std::filesystem::path& file) const {
    if (file_ == nullptr) return false;
    // A file deleted while open (delete pending) can no longer be opened by its name.
    HANDLE named = CreateFileW(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    const bool read = GetFileInformationByHandle(file_, &a) != FALSE && GetFileInformationByHandle(named, &b) != FALSE;
    CloseHandle(named);
    return read && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

FileLock::Result FileLock::try_lock(const std::filesystem::path& file) { return lock(file, true); }

FileLock::Result FileLock::try_lock_existing(const std::filesystem::path& file) { return lock(file, false); }

FileLock::Result FileLock::try_lock_unlinked(const std::filesystem::path& file) { return lock(file, true, false); }

FileLock::Result FileLock::lock(const std::filesystem::path& file, bool create, bool follow) {
    release();
    error_.clear();
    HANDLE mutex = CreateMutexW(nullptr, TRUE, utf8_to_utf16(lock_mutex_name(file)).c_str());
    if (mutex == nullptr) {
        error_ = last_error();
        return Result::failed;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return Result::busy;
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE file_mutex = nullptr;
    const auto give_up = [&](Result result) {
        if (file_mutex != nullptr) {
            ReleaseMutex(file_mutex);
            CloseHandle(file_mutex);
        }
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return result;
    };
    handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A file being deleted cannot be opened: it is gone as well.
        error_ = !create && (error == ERROR_FILE_NOT_FOUND || error == ERROR_ACCESS_DENIED)
                     ? std::make_error_code(std::errc::no_such_file_or_directory)
                     : std::error_code(static_cast<int>(error), std::system_category());
        return give_up(Result::failed);
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(handle, &opened)) {
        error_ = last_error();
        return give_up(Result::failed);
    }
    if (!follow && (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return give_up(Result::failed);
    }
    if ((opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || GetFileType(handle) != FILE_TYPE_DISK) {
        error_ = std::make_error_code(std::errc::invalid_argument);
        return give_up(Result::failed);
    }
    // Another spelling of the file (letter case, an 8.3 name) names another path's mutex;
    // this one, named by the file itself, is the same for every spelling and outlives the
    // process as the path's does.
    const std::uint64_t index = (static_cast<std::uint64_t>(opened.nFileIndexHigh) << 32) | opened.nFileIndexLow;
    file_mutex = CreateMutexW(nullptr, TRUE, utf8_to_utf16(file_lock_mutex_name(opened.dwVolumeSerialNumber, index)).c_str());
    if (file_mutex == nullptr) {
        error_ = last_error();
        return give_up(Result::failed);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(file_mutex);
        file_mutex = nullptr;
        return give_up(Result::busy);
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return give_up(Result::busy);
        error_ = std::error_code(static_cast<int>(error), std::system_category());
        return give_up(Result::failed);
    }
    FILE_STANDARD_INFO standard{};
    if (!create && (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
                    standard.DeletePending)) {
        error_ = std::make_error_code(std::errc::no_such_file_or_directory);
        return give_up(Result::failed);
    }
    // A file with another name as well is let go only once locked: one that another
    // process holds is busy, whatever its names.
    if (!follow && opened.nNumberOfLinks > 1) {
        error_ = std::make_error_code(std::errc::too_many_links);
        return give_up(Result::failed);
    }
    mutex_ = mutex;
    file_mutex_ = file_mutex;
    file_ = handle;
    return Result::acquired;
}

bool FileLock::replace_contents(std::string_view text) {
    if (file_ == nullptr) return false;
    const auto fail = [&] {
        error_ = last_error();
        return false;
    };
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(file_, start, nullptr, FILE_BEGIN)) return fail();
    std::size_t done = 0;
    while (done < text.size()) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
        if (!WriteFile(file_, text.data() + done, piece, &wrote, nullptr)) return fail();
        if (wrote == 0) {
            error_ = std::make_error_code(std::errc::io_error);
            return false;
        }
        done += wrote;
    }
    return SetEndOfFile(file_) != FALSE || fail();
}

bool FileLock::hold_unwritable(const std::filesystem::path& file) {
    if (file_ == nullptr) {
        error_ = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // Without write sharing the open fails while any handle may write the file, and no
    // handle that may write it opens after it.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error_ = last_error();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION opened{};
    if (!GetFileInformationByHandle(handle, &opened)) {
        error_ = last_error();
    } else if ((opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error_ = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    } else if ((opened.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error_ = std::make_error_code(std::errc::is_a_directory);
    } else {
        unwritable_.push_back(handle);
        return true;
    }
    CloseHandle(handle);
    return false;
}

std::vector<std::intptr_t> FileLock::native_handles() const {
    if (file_ == nullptr) return {};
    std::vector<std::intptr_t> handles = {reinterpret_cast<std::intptr_t>(mutex_), reinterpret_cast<std::intptr_t>(file_mutex_),
                                          reinterpret_cast<std::intptr_t>(file_)};
    for (void* held : unwritable_) handles.push_back(reinterpret_cast<std::intptr_t>(held));
    return handles;
}

void release_handed_lock() {
    const std::optional<std::string> handed = env_value(kHandedLockVariable);
    if (handed) {
        const char* at = handed->data();
        const char* const end = at + handed->size();
        while (at < end) {
            std::uintptr_t value = 0;
            const auto [next, error] = std::from_chars(at, end, value);
            if (error != std::errc() || value == 0) break;
            // Only a handle that came by inheritance: this program opens none of its own
            // inheritable.
            DWORD flags = 0;
            const HANDLE handle = reinterpret_cast<HANDLE>(value);
            if (GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0) CloseHandle(handle);
            at = next < end && *next == ',' ? next + 1 : end;
        }
    }
    SetEnvironmentVariableW(utf8_to_utf16(kHandedLockVariable).c_str(), nullptr);
}

void FileLock::release() {
    // The mutexes go before the file: once the file is closed, and gone when it was deleted,
    // the system may give its file number to a new file, which a mutex still named by that
    // number would show as locked. Until the file is closed, its range lock still says busy.
    for (void** mutex : {&file_mutex_, &mutex_}) {
        if (*mutex == nullptr) continue;
        ReleaseMutex(*mutex);
        CloseHandle(*mutex);
        *mutex = nullptr;
    }
    if (file_ != nullptr) {
        CloseHandle(file_);  // closing drops the range lock
        file_ = nullptr;
    }
    for (void* held : unwritable_) CloseHandle(held);
    unwritable_.clear();
}

}  // namespace vantri::platform
