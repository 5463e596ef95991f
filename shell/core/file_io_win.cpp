/*
 * Reads and writes whole files through Win32 handles, with a small owner that closes the handle on
 * each early return.
 */
#include "file_io.h"

#include <windows.h>

#include <algorithm>

namespace vantri::shell {

namespace {

struct File {
    HANDLE h;
    ~File() {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path, std::uint64_t limit) {
    // Other readers are allowed alongside, but the open fails while another process holds the file
    // open for writing.
    File file{CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return std::nullopt;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.h, &size) || size.QuadPart <= 0 || static_cast<std::uint64_t>(size.QuadPart) > limit)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        // ReadFile takes a 32-bit count, so each request is capped at 1 GiB and the loop fetches
        // the rest.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!ReadFile(file.h, bytes.data() + done, want, &n, nullptr) || n == 0) break;
        done += n;
    }
    if (done == 0) return std::nullopt;
    bytes.resize(done);
    return bytes;
}

bool write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Share mode 0 keeps others from opening the file during the write; CREATE_ALWAYS discards
    // existing content at once.
    File file{CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file.h, bytes.data() + done, want, &n, nullptr) || n == 0) return false;
        done += n;
    }
    const HANDLE h = file.h;
    // Marked invalid so that the destructor does not close the handle a second time after the
    // explicit close below.
    file.h = INVALID_HANDLE_VALUE;
    return CloseHandle(h) != 0;
}

}  // namespace vantri::shell
