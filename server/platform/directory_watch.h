// DirectoryWatch: tells whether anything in one directory changed since it was last
// asked: an entry made, removed, renamed in or out, or a file written. Asking never
// blocks. Until the directory exists (or when it is removed or renamed, or the system
// refuses a watch) every question answers true, and the watch is tried again at the
// next question; so a caller that re-reads the directory after each true never misses
// a change. On Windows a directory renamed away is noticed at the next question only
// while no other directory has taken its name. Not thread-safe: one owner asks, under
// its own lock.
#pragma once

#include <filesystem>

namespace vantri::platform {

class DirectoryWatch {
public:
    explicit DirectoryWatch(std::filesystem::path dir);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // True at the first question, and whenever a change happened since the last one.
    bool changed();

private:
    void close_watch();

    std::filesystem::path dir_;
#if defined(_WIN32)
    void* handle_ = nullptr;  // HANDLE of the change notification
#else
    int fd_ = -1;
#endif
    bool watching_ = false;
};

}  // namespace vantri::platform
