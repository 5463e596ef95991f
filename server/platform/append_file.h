// AppendFile: a file kept open for appending that other programs may rename or delete at
// any time. While open it is shared for reading, writing, renaming and deletion, so a
// rename or delete by another program never fails because of this process; what was
// written after such a move lands in the moved file (after a delete, in the deleted one)
// until the owner closes it and opens the name again. Every append goes to the file's end,
// also when others write to it or cut it short. The file is not inherited by child
// programs. Only a regular file of its own is opened: a symbolic link in its place (on
// Windows any reparse point) is never followed, a fifo or a device never opened nor waited
// on, and a file with another name as well (a hard link) never written; such an entry is
// left as it is and the open refused. Not thread-safe: its owner serialises the calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantri::platform {

class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens the file, creating it when missing, after closing any file held before.
    // False when it cannot be opened.
    bool open(const std::filesystem::path& file);

    // Why the last open refused what stands in the file's place: a link
    // (too_many_symbolic_link_levels), a fifo, a device or a folder (invalid_argument), a
    // file with another name (too_many_links); empty when it opened or failed otherwise.
    const std::error_code& refused() const { return refused_; }
    void close();
    bool is_open() const;

    // False when not all of `bytes` was written (or nothing is open).
    bool append(std::string_view bytes);

    // The open file's size now, counting what others wrote or cut; 0 when unknown.
    std::uint64_t size() const;

private:
#if defined(_WIN32)
    void* handle_ = nullptr;  // HANDLE
#else
    int fd_ = -1;
#endif
    std::error_code refused_;
};

}  // namespace vantri::platform
