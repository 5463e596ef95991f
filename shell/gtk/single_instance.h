// One shell per user and data folder: the first start listens on the abstract Unix socket
// "vantri-shell-<uid>-<first 16 hex digits of the SHA-256 of the data folder>"; a later
// start connects to it, asks the first to present its window ("present\n") and waits for
// its answer ("shown\n") before it exits; the connect and the answer together take at most
// kOtherInstanceAnswerMs, also when the first takes no connection at all. A first that is
// closing answers nothing and hangs up; the later start then claims the name once the first
// has ended. The socket vanishes with the process, so a crash leaves nothing behind.
#pragma once

#include <filesystem>
#include <functional>

namespace vantri::shell {

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Outcome { First, Other, Unanswered };

    // First: this process holds the name (or the socket could not be made, and it runs
    // alone anyway). Other: another instance presented its window. Unanswered: another
    // holds the name and neither answered nor ended within kOtherInstanceAnswerMs.
    Outcome claim(const std::filesystem::path& data_dir);

    // Calls present on the main loop whenever another start asks; present says whether the
    // window was shown (false while it closes).
    void listen(std::function<bool()> present);

private:
    int fd_ = -1;
    unsigned watch_ = 0;
    std::function<bool()> present_;
};

}  // namespace vantri::shell
