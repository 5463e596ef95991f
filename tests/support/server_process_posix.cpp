/*
 * Starts the child with posix_spawn, its output and error streams tied to two pipes, and drains
 * both on one background thread into the buffers the waits read. An empty `status_` means the
 * child has not been reaped yet; wait_exit and the destructor are the two places that reap it, and
 * both signalling and killing depend on that state. The reader ends once both pipes have closed,
 * and the destructor joins it.
 */
#include "support/server_process.h"

#include "support/build_paths.h"
#include "support/eventually.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace vantri::test {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_errno(const std::string& what, int err) {
    throw std::runtime_error(what + ": " + std::strerror(err));
}

// Exit code 3 becomes {true, 3, 0}; a child ended by SIGKILL becomes {false, -1, 9}.
ExitStatus decode(int raw) {
    if (WIFEXITED(raw)) return ExitStatus::with_code(WEXITSTATUS(raw));
    return {false, -1, WIFSIGNALED(raw) ? WTERMSIG(raw) : 0};
}

// Whether /proc/<pid>/status lists a caught-signal mask with the signal's bit set.
bool catches_signal(pid_t pid, int signo) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        // The mask is hexadecimal and signal n sits at bit n - 1: 4002 has bits 1 and 14 set, so
        // SIGINT (2) and SIGTERM (15) are caught.
        const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
        return (mask >> (signo - 1)) & 1ull;
    }
    return false;
}

// Ends a list of C strings for the spawn call; the strings stay owned by the caller.
std::vector<char*> c_strings(std::vector<std::string>& items) {
    // The pointers reach into `items`, so neither the vector nor its strings may change until the
    // spawn call is done.
    std::vector<char*> out;
    for (auto& item : items) out.push_back(item.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

ServerProcess::ServerProcess(const LaunchOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps these descriptors out of other children, which would otherwise hold a
    // writing end open and delay end-of-file. The copies made on 1 and 2 below lose the flag and
    // survive the exec.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) fail_errno("pipe2", errno);
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
        // Saved first, because the close calls may overwrite errno.
        const int err = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        fail_errno("pipe2", err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    // The child starts with default dispositions and nothing blocked, whatever the test
    // process did with its own signals.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so these are reset by name.
    for (int signo : {SIGINT, SIGTERM, SIGPIPE, SIGHUP}) sigaddset(&defaults, signo);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    const std::string program = options.program.empty() ? server_bin() : options.program.string();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_text;
    for (const auto& [name, value] : options.env) env_text.push_back(name + "=" + value);
    auto argv = c_strings(argv_text);
    auto envp = c_strings(env_text);

    // posix_spawn returns its error number instead of setting errno. The parent's writing ends are
    // closed right after it, whatever the result, since the reader would never see end-of-file
    // while this process held them.
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The destructor does not run for a constructor that throws, so the reading ends are closed
    // here.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        fail_errno("posix_spawn " + program, rc);
    }
    // Started last, when nothing after it can throw past a joinable thread. The reading ends
    // belong to the thread from here on.
    reader_ = std::thread([this, out_fd = out_pipe[0], err_fd = err_pipe[0]] { read_output(out_fd, err_fd); });
}

ServerProcess::~ServerProcess() {
    if (!status_) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        // Reaps the killed child so that no zombie is left; a wait interrupted by a signal is
        // repeated.
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
    if (reader_.joinable()) reader_.join();
}

void ServerProcess::read_output(std::intptr_t out_fd_value, std::intptr_t err_fd_value) {
    const int out_fd = static_cast<int>(out_fd_value);
    const int err_fd = static_cast<int>(err_fd_value);
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    int open_count = 2;
    char buffer[4096];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed stream is marked with descriptor -1, which poll ignores, so the other one
            // can go on alone.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Taken only after the read, so waiting tests are not shut out while the thread blocks
            // in poll.
            std::lock_guard lock(mutex_);
            // Zero bytes means end-of-file; a read error other than EINTR closes the stream the
            // same way.
            if (n > 0) {
                (i == 0 ? out_ : err_).append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
            changed_.notify_all();
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    std::lock_guard lock(mutex_);
    // Set once for both streams: a wait on one of them is not cut short while the other is still
    // open.
    output_closed_ = true;
    changed_.notify_all();
}

bool ServerProcess::wait_until_handles(int signo, std::chrono::milliseconds timeout) {
    return eventually([&] { return catches_signal(pid_, signo); }, timeout);
}

void ServerProcess::send_signal(int signo) {
    // Once the child is reaped its pid may be given to another process, so nothing is sent then.
    if (!status_) ::kill(pid_, signo);
}

std::optional<ExitStatus> ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_) {
        int raw = 0;
        // WNOHANG returns 0 while the child runs, so this polls every 10 ms. The deadline is
        // checked after it, so even a zero time-out reports a child that has already ended.
        const pid_t rc = ::waitpid(pid_, &raw, WNOHANG);
        if (rc == pid_) {
            status_ = decode(raw);
            break;
        }
        if (rc < 0 && errno != EINTR) fail_errno("waitpid", errno);
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::unique_lock lock(mutex_);
    // The exit can be seen before the last output is read. With a 30 s time-out this waits until
    // at most 35 s after the call, then returns the status even if a pipe is still held open.
    changed_.wait_until(lock, deadline + std::chrono::seconds(5), [&] { return output_closed_; });
    return status_;
}

}  // namespace vantri::test
