// Process-test fixture: runs the real vantri-server binary (server_bin()) as a
// child process in a sandbox of its own.
//
// ServerSandbox owns a fresh temporary directory with a home folder and a data
// directory, and the clean environment every child gets (HOME inside the sandbox, no
// VANTRI_* or data-directory variables of the machine), so no test ever touches a
// real user data directory. ServerProcess is one running child: its standard output
// and standard error are captured in the background, and a test can wait for a text,
// send signals, and wait for the exit with a time-out. On Windows the child is started
// with its own process group: SIGKILL ends it outright, SIGINT and SIGTERM send it a
// Ctrl+Break (under Wine, which cannot, a request on the server's shutdown route), and a
// child ended by SIGKILL reports that signal as on Linux.
#pragma once

#include "support/temp_dir.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

#ifndef SIGKILL
#define SIGKILL 9
#endif

namespace vantri::test {

inline constexpr std::chrono::milliseconds kProcessTimeout{30000};

enum class Stream { out, err };

struct ExitStatus {
    bool exited = false;  // ended through exit; code is valid
    int code = -1;
    int signal = 0;  // the signal that ended it, when not exited

    static ExitStatus with_code(int code) { return {true, code, 0}; }
    bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& os, const ExitStatus& status);

struct LaunchOptions {
    std::vector<std::string> args;              // after the program name
    std::map<std::string, std::string> env;     // the child's whole environment
    std::filesystem::path cwd;                  // empty: the caller's
    std::filesystem::path program;              // empty: the vantri-server binary
};

class ServerProcess {
public:
    explicit ServerProcess(const LaunchOptions& options);  // throws std::runtime_error
    ~ServerProcess();                                       // kills a child still running
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Everything captured so far.
    std::string output(Stream stream) const;

    // Waits until the stream contains text; false on time-out or when the stream ended
    // without it. The time-out counts from the last line that told a start's step or
    // restore moving (core/startup_step_lines.h), so a start that works through long steps
    // on a busy machine is waited for, and one whose step stalls is not.
    bool wait_for_output(Stream stream, std::string_view text, std::chrono::milliseconds timeout = kProcessTimeout);

    // Waits until the stream holds more than `seen` bytes; false on time-out or when the
    // stream ended without more.
    bool wait_for_output_beyond(Stream stream, std::size_t seen, std::chrono::milliseconds timeout = kProcessTimeout);

    // Waits until the process has installed a handler for the signal, so that sending
    // it reaches the program instead of the default action.
    bool wait_until_handles(int signo, std::chrono::milliseconds timeout = kProcessTimeout);

    void send_signal(int signo);

    // Waits for the exit (and for the rest of its output); nothing on time-out.
    std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kProcessTimeout);

private:
#ifdef _WIN32
    void request_shutdown();  // the stop request where no console event can be sent
    std::filesystem::path cwd_;  // where the child started, for the paths it prints
#endif
    // Reads both streams (pipe descriptors or handles) until they close.
    void read_output(std::intptr_t out, std::intptr_t err);

    pid_t pid_ = -1;
    std::intptr_t process_ = 0;  // Windows: the process handle
    bool killed_ = false;        // Windows: ended by send_signal(SIGKILL) or the destructor
    std::optional<ExitStatus> status_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string out_;
    std::string err_;
    bool output_closed_ = false;
    std::thread reader_;
};

class ServerSandbox {
public:
    ServerSandbox();

    const std::filesystem::path& root() const { return root_.path(); }
    std::filesystem::path home() const { return root() / "home"; }
    // The data directory the fixture passes with --data; not created in advance.
    std::filesystem::path data_dir() const { return root() / "data"; }

    // The environment of every child; tests may add to it or remove from it.
    std::map<std::string, std::string> env;

    // Starts the server with "--data <data_dir>" and then args, in the sandbox root.
    std::unique_ptr<ServerProcess> start(std::vector<std::string> args = {});
    // Starts the server with exactly these arguments, in cwd (the root when empty).
    std::unique_ptr<ServerProcess> start_raw(std::vector<std::string> args, std::filesystem::path cwd = {});

    struct Result {
        ExitStatus status;
        std::string out;
        std::string err;
    };
    // Runs a command that ends by itself and collects its outcome (run adds --data like
    // start). A run that does not end in time is killed and fails the test.
    Result run(std::vector<std::string> args = {});
    Result run_raw(std::vector<std::string> args, std::filesystem::path cwd = {});

private:
    TempDir root_;
};

}  // namespace vantri::test
