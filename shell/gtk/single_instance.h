// One shell per user: the first start listens on the abstract Unix socket
// "vantri-shell-<uid>"; a later start connects to it, asks the first to present its window
// and is told to exit. The socket vanishes with the process, so a crash leaves nothing.
#pragma once

#include <functional>

namespace vantri::shell {

class SingleInstance {
public:
    SingleInstance() = default;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Outcome { First, Other };

    // First: this process holds the name (or the socket could not be made, and it runs
    // alone anyway). Other: another instance was asked to present its window.
    Outcome claim();

    // Calls present on the main loop whenever another start asks.
    void listen(std::function<void()> present);

private:
    int fd_ = -1;
    unsigned watch_ = 0;
    std::function<void()> present_;
};

}  // namespace vantri::shell
