/*
 * Copies through one buffer with ReadFile and WriteFile, pairing each error with the path it
 * concerns, and recognises the errors that mean another program is in the way. Handle closes both
 * files on early returns; the target's final close is checked.
 */
#include "platform/file_copy.h"

#include "platform/last_error.h"

#include <windows.h>

#include <vector>

namespace vantri::platform {

namespace {

class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (open()) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return handle_; }
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null, so this value also marks a
    // handle already closed.
    bool open() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Clears the member first, so the destructor does not close the handle a second time.
    std::error_code close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) ? std::error_code() : last_error();
    }

private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

FileCopy copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.open()) return {last_error(), from};
    // The target may be held open by its maker (a lock on a temporary file).
    Handle out(CreateFileW(to.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.open()) return {last_error(), to};
    std::vector<char> buffer(1 << 20);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return {last_error(), from};
        }
        // A successful read of 0 bytes is the end of the file.
        if (got == 0) break;
        // Repeats until the whole chunk is written: with got = 1000 and 600 written, the next call
        // starts at byte 600 and asks for 400.
        for (DWORD done = 0; done < got;) {
            DWORD written = 0;
            if (!WriteFile(out.get(), buffer.data() + done, got - done, &written, nullptr)) return {last_error(), to};
            if (written == 0) return {std::error_code(ERROR_DISK_FULL, std::system_category()), to};
            done += written;
        }
    }
    if (const std::error_code ec = out.close()) return {ec, to};
    return {};
}

bool held_by_another_program(const std::error_code& error) {
    // The category is compared too, since the same number means something else in another
    // category.
    return error.category() == std::system_category() &&
           (error.value() == ERROR_SHARING_VIOLATION || error.value() == ERROR_LOCK_VIOLATION);
}

}  // namespace vantri::platform
