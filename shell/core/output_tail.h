// The newest output of the server, kept for the start-up failure boxes: at most 8,192
// bytes, appended by the reader thread and read by the window thread, both under its lock.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace vantri::shell {

class OutputTail {
public:
    static constexpr std::size_t kLimit = 8192;

    void append(std::string_view bytes);

    // The last n bytes as UTF-8 text: up to three leading continuation bytes (the rest of
    // a character cut off by the window) are skipped, and invalid sequences become U+FFFD.
    std::string text(std::size_t n) const;

private:
    mutable std::mutex lock_;
    std::string bytes_;
};

// Decodes bytes as UTF-8, each invalid or truncated sequence turned into U+FFFD.
std::string utf8_with_replacement(std::string_view bytes);

}  // namespace vantri::shell
