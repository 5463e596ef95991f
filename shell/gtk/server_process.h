// The server as the shell's child: started from an absolute path in its own process
// group, killed when the shell dies (parent-death signal), standard input from /dev/null,
// standard output and error into one pipe. The window signals the group and looks whether
// the server has ended without waiting (its main loop goes on meanwhile), then reaps it
// with stop(); stop() on a server still running sends SIGTERM to the group, waits up to
// 3 s, then SIGKILLs the group and reaps the child.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vantri::shell {

class ServerProcess {
public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    ~ServerProcess();

    // Starts the program with no arguments in its own folder. On failure the error is the
    // text for the user, and nothing runs.
    bool start(const std::filesystem::path& program, std::string& error);

    int output_fd() const { return output_fd_; }  // read end of the output pipe
    int exit_fd() const { return pid_fd_; }       // readable once the server has ended
    bool running() const { return pid_ > 0; }

    // Waits up to timeout_ms for the end of the server and reaps it: the exit status, or
    // 128 + the signal; nothing while it still runs.
    std::optional<int> wait_exit(int timeout_ms);

    // Sends sig to the server's group, while the server is not reaped (its group id is
    // then still its own).
    void signal_group(int sig);
    // Whether the server has ended (or none runs); never waits, and leaves it unreaped.
    bool ended();

    // Ends the whole group and reaps the server; the exit code as wait_exit gives it. The
    // server is asked to stop (SIGTERM) and given 3 s before the group is killed.
    std::optional<int> stop();

    // Closes the read end of the output pipe (after the reader has ended).
    void close_output();

private:
    // Whether the server has ended within timeout_ms (-1: waits), leaving it unreaped.
    bool exited_within(int timeout_ms);
    // Collects the ended server's status; the exit code as wait_exit gives it.
    int reap();

    pid_t pid_ = -1;
    int pid_fd_ = -1;
    int output_fd_ = -1;
    std::optional<int> exit_code_;
};

}  // namespace vantri::shell
