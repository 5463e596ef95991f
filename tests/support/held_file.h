// Another program's hold on a file, for tests of what the server does when it meets one.
// On Windows the file is held open for reading without write or delete sharing, as a sync
// client or an indexer may hold what it reads (`readable` false: without read sharing
// either, so that it cannot even be read); on POSIX it gets the immutable flag, which only
// a privileged user may set (the tests' container runs as root), and stays readable.
// Either way, while held the file cannot be opened for writing, deleted or renamed over.
#pragma once

#include <filesystem>
#include <system_error>

namespace vantri::test {

// What opening the file for writing meets now: empty when it opens (it is closed again at
// once), else the system's error (on Windows, of the system category).
std::error_code write_open_refusal(const std::filesystem::path& file);

class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path& file, bool readable = true);
    ~HeldFile() { let_go(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // False when the system would not hold it (not root, a file system without the flag).
    bool held() const { return held_; }
    void let_go();

private:
    std::filesystem::path file_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#endif
};

}  // namespace vantri::test
