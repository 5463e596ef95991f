/*
 * Forks and executes one child, hands out descriptors for its output and its end, and later takes
 * its process group down. The methods turn on pid_, which a successful start() sets and reap()
 * clears. Looking and collecting are kept apart: exited_within() leaves an ended child unreaped,
 * so its number cannot pass to another process while the group may still be signalled. After
 * reap() the stored exit code answers later stop() and wait_exit() calls, while the output
 * descriptor stays open until close_output().
 */
#include "server_process.h"

#include "core/desktop_window.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vantri::shell {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL (9) gives 137, one ended by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return status;
}

}  // namespace

ServerProcess::~ServerProcess() {
    stop();
    close_output();
}

bool ServerProcess::start(const std::filesystem::path& program, std::string& error) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        error = "创建输出管道失败。";
        return false;
    }
    // Carries the child's errno. Both ends close on exec, so a started program shows as end of
    // file and a failed start as one int.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        ::close(out[0]), ::close(out[1]);
        error = "创建输出管道失败。";
        return false;
    }
    // The strings and arrays are built before the fork, because allocating in the child could wait
    // for ever on a lock that another thread held at the fork.
    const std::string path = program.string();
    const std::string dir = program.parent_path().string();
    char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
    // The window's own environment, and the mark of the window's server.
    const std::string marked = std::string(kDesktopWindowVariable) + "=1";
    const std::string marked_name = std::string(kDesktopWindowVariable) + "=";
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        // An inherited mark is left out so that the variable appears once. The "=" in the compared
        // name keeps longer names with the same beginning.
        if (std::strncmp(*entry, marked_name.c_str(), marked_name.size()) != 0) envp.push_back(*entry);
    }
    envp.push_back(const_cast<char*>(marked.c_str()));
    envp.push_back(nullptr);
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to execv.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Had the parent died before prctl took effect, no death signal would come; a changed
        // parent id shows that case.
        if (::getppid() != parent) ::_exit(127);
        // The signal mask survives execve, so signals blocked in the shell would stay blocked in
        // the server.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        int err = null_fd < 0 ? errno : 0;
        // Copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 stay open in the program
        // while the originals close.
        if (!err && (::dup2(null_fd, 0) < 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0)) err = errno;
        if (!err && ::chdir(dir.c_str()) != 0) err = errno;
        if (!err) {
            ::execve(path.c_str(), argv, envp.data());
            err = errno;
        }
        [[maybe_unused]] auto n = ::write(status[1], &err, sizeof err);
        ::_exit(127);
    }
    // Saved first, as the closes below may change errno.
    const int fork_errno = errno;
    ::close(out[1]);
    ::close(status[1]);
    if (pid < 0) {
        ::close(out[0]), ::close(status[0]);
        error = "启动 vantri-server 失败（错误码 " + std::to_string(fork_errno) + "）。";
        return false;
    }
    // The parent sets the group too, so that a stop right after the fork reaches it.
    ::setpgid(pid, pid);
    int child_errno = 0;
    ssize_t n;
    // Blocks until the exec has succeeded or failed. End of file can arrive only because the
    // parent closed its own write end above.
    do n = ::read(status[0], &child_errno, sizeof child_errno);
    while (n < 0 && errno == EINTR);
    ::close(status[0]);
    if (n == static_cast<ssize_t>(sizeof child_errno)) {
        int s;
        // The child that could not start is collected here, so it leaves no zombie and pid_ stays
        // unset.
        while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
        }
        ::close(out[0]);
        error = "启动 vantri-server 失败（错误码 " + std::to_string(child_errno) + "）。";
        return false;
    }
    pid_ = pid;
    output_fd_ = out[0];
    // Gives -1 where the kernel has no such call; exited_within() then looks at intervals instead.
    pid_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

bool ServerProcess::exited_within(int timeout_ms) {
    // WNOWAIT leaves the server a zombie, so its pid and group id stay taken until reap().
    const auto exited = [this](bool block) {
        siginfo_t info{};
        int r;
        do r = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        while (r < 0 && errno == EINTR);
        // With WNOHANG and a child still running, waitid succeeds and leaves si_pid at 0. A
        // failure counts as ended, so no wait hangs on a child that cannot be found.
        return r < 0 || info.si_pid != 0;
    };
    if (timeout_ms == 0) return exited(false);
    if (pid_fd_ >= 0) {
        pollfd p{pid_fd_, POLLIN, 0};
        while (::poll(&p, 1, timeout_ms) < 0 && errno == EINTR) {
        }
        return exited(false);
    }
    if (timeout_ms < 0) return exited(true);
    // Without a pid descriptor (an old kernel) the end is looked for now and then.
    constexpr int kLookMs = 50;
    // For 3,000 ms this looks at 0, 50 and so on up to 3,000, 61 times in all, the last look
    // coming after the full wait.
    for (int waited = 0;; waited += kLookMs) {
        if (exited(false)) return true;
        if (waited >= timeout_ms) return false;
        ::poll(nullptr, 0, kLookMs);
    }
}

void ServerProcess::signal_group(int sig) {
    // A negative number addresses the whole group. Without the check, a pid_ of -1 would turn into
    // process 1.
    if (pid_ > 0) ::kill(-pid_, sig);
}

bool ServerProcess::ended() { return pid_ <= 0 || exited_within(0); }

int ServerProcess::reap() {
    int s = 0;
    pid_t r;
    do r = ::waitpid(pid_, &s, 0);
    while (r < 0 && errno == EINTR);
    exit_code_ = r == pid_ ? exit_code_of(s) : 0;
    pid_ = -1;
    close_fd(pid_fd_);
    return *exit_code_;
}

std::optional<int> ServerProcess::wait_exit(int timeout_ms) {
    if (pid_ <= 0) return exit_code_;
    if (!exited_within(timeout_ms)) return std::nullopt;
    return reap();
}

std::optional<int> ServerProcess::stop() {
    if (pid_ <= 0) return exit_code_;
    const pid_t group = pid_;
    ::kill(-group, SIGTERM);
    const bool exited = exited_within(3000);
    // Whatever the server left running in its group goes too; the server is not reaped
    // yet, so the group id cannot have passed to another process.
    ::kill(-group, SIGKILL);
    if (!exited) exited_within(-1);
    return reap();
}

void ServerProcess::close_output() { close_fd(output_fd_); }

}  // namespace vantri::shell
