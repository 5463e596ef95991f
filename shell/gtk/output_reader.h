// The reader thread of the server's output: reads the pipe in blocks of 4,096 bytes into
// the output tail, scans for the access link until it is found, and reports the link once
// and the end of the output once. Until the link is found it also notes each block in the
// start's silence clock (StartupSilence) and follows the lines of the start's long steps
// and of a restore the server carries out first (StartupWatch), reporting each change.
// The output counts as ended when the pipe closes or the server has ended (then what is
// left in the pipe is read first), so a grandchild holding the pipe open does not keep
// the reader waiting. stop() ends the thread at any point.
#pragma once

#include <functional>
#include <string>
#include <thread>

#include "output_tail.h"
#include "startup_timeout.h"
#include "startup_watch.h"

namespace vantri::shell {

class OutputReader {
public:
    struct Callbacks {
        std::function<void(std::string link)> on_link;  // called on the reader thread
        std::function<void()> on_end;                   // not called after stop()
        std::function<void(StartupProgress)> on_progress;  // called on the reader thread
    };

    OutputReader(OutputTail& tail, StartupSilence& silence, Callbacks callbacks);
    ~OutputReader();

    bool start(int output_fd, int exit_fd);
    void stop();

private:
    void run(int output_fd, int exit_fd);

    OutputTail& tail_;
    StartupSilence& silence_;
    Callbacks callbacks_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace vantri::shell
