// The one-time token that lets a local program stop the server: 64 hex digits written
// at start to ".shutdown-token" in the data directory (owner-only, no line end) and
// deleted when used; a link, a fifo, a device, a folder or a file with another name as well
// (a hard link) in its place is set aside as a damaged state file (core/state_file.h), never
// written through nor waited on. A program that can read the data directory proves with it
// that it may stop the server. Thread-safe: of concurrent uses of the right token exactly one
// succeeds; a wrong token does not use up the right one.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace vantri {

class ShutdownToken {
public:
    // Makes a new token and writes it to `file`; true when the file holds it. On failure
    // the token stays empty and nothing can be consumed.
    bool write_file(const std::filesystem::path& file);

    // True exactly once, for the right non-empty token; then deletes the file.
    bool consume(std::string_view presented);

private:
    std::mutex mutex_;
    std::string token_;
    std::filesystem::path file_;
    bool consumed_ = false;
};

}  // namespace vantri
