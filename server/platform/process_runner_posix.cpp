/*
 * Starts programs with posix_spawn. Both ways of starting fill a SpawnSetup, which lists the
 * descriptor work and signal settings for the child, and pass it to one spawn helper. A captured
 * run then reads the pipe until it ends or a cancel is seen, and reaps the child. A detached start
 * instead copies the lock descriptors, names them in the child's environment and returns without
 * waiting.
 */
#include "platform/process_runner.h"

#include "platform/process_start_texts.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace vantri::platform {

namespace {

// The longest wait for output before the cancel flag is read again.
constexpr int kPollMilliseconds = 50;
constexpr std::size_t kReadPiece = 4096;

// The argv of a spawn call; the strings stay owned by the caller.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // The spawn calls find the end of the list by this null pointer.
    argv.push_back(nullptr);
    return argv;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // The destructor releases what both structures hold, so a copy would release it twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // Standard input (and, without a pipe, output and error) on the null device; every
    // descriptor from 3 on closed, but for those `kept` (each above every descriptor they
    // become), which become 3, 4 and so on; signals back at their defaults.
    void standard_streams(int output_fd, const std::vector<int>& kept = {}) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (output_fd >= 0) {
            // The pipe's own descriptor is close-on-exec, but the copies made by dup2 are not, so
            // the child keeps them as 1 and 2.
            posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
            posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        for (std::size_t i = 0; i < kept.size(); ++i) {
            posix_spawn_file_actions_adddup2(&actions, kept[i], kHandedLockDescriptor + static_cast<int>(i));
        }
        // Must come after the copies above, because it also closes the descriptors they were made
        // from. With two kept, 3 and 4 stay and everything from 5 on is closed.
        posix_spawn_file_actions_addclosefrom_np(&actions, kHandedLockDescriptor + static_cast<int>(kept.size()));
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        sigset_t none;
        sigemptyset(&none);
        // These two settings take effect only with POSIX_SPAWN_SETSIGDEF and
        // POSIX_SPAWN_SETSIGMASK among the flags, which both callers pass.
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
    }

    void set_flags(short flags) { posix_spawnattr_setflags(&attributes, flags); }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Returns 0 or the error number itself; the callers use that value and not errno.
int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& arguments, SpawnSetup& setup,
          char** environment = environ) {
    std::vector<char*> argv = argv_of(program, arguments);
    const bool bare = program.find('/') == std::string::npos;
    return bare ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment)
                : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environment);
}

}  // namespace

std::string system_error_text(int error_number) {
    char buffer[256];
    // This is the GNU form, which returns the text and may leave `buffer` unused.
    const char* text = strerror_r(error_number, buffer, sizeof buffer);
    return text == nullptr ? std::string() : std::string(text);
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::atomic<bool>* cancel) {
    ProcessResult result;
    if (refuse_start(program, cancel, result)) return result;
    int pipe_fds[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // write end would hold back the end of the output.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.error = "无法创建输出管道";
        return result;
    }
    SpawnSetup setup;
    setup.standard_streams(pipe_fds[1]);
    setup.set_flags(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // Group 0 makes the child the leader of a new group whose id is its pid, which the kill
    // further down relies on.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    pid_t pid = -1;
    const int spawn_error = spawn(pid, program, arguments, setup);
    // While this process held a write end itself, the read below would never report the end of the
    // output.
    close(pipe_fds[1]);
    if (spawn_error != 0) {
        close(pipe_fds[0]);
        result.error = start_failure_text(spawn_error);
        return result;
    }
    result.started = true;
    char buffer[kReadPiece];
    for (;;) {
        pollfd waiting{pipe_fds[0], POLLIN, 0};
        const int ready = poll(&waiting, 1, kPollMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            // The flag is read only after a quiet interval, so output that is already waiting is
            // collected first.
            if (cancel != nullptr && cancel->load()) {
                result.canceled = true;
                break;
            }
            continue;
        }
        const ssize_t got = read(pipe_fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // Zero means that every holder of the write end has closed it, including programs the
        // child started and left running.
        if (got <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipe_fds[0]);
    // The negative pid addresses the whole group. The child has not been waited for yet, so its
    // pid cannot have passed to another process.
    if (result.canceled) kill(-pid, SIGKILL);
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid) {
        result.error = "无法获取子进程退出状态（系统错误 " + std::to_string(errno) + "）";
        return result;
    }
    result.exit_code_known = true;
    if (result.canceled) {
        // A canceled run reports 1 whatever the status says.
        result.exit_code = 1;
    } else if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else {
        // The shell's convention for a death by signal: SIGKILL (9) gives 137.
        result.exit_code = 128 + WTERMSIG(status);
    }
    return result;
}

bool start_detached(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment, std::string& error,
                    const std::vector<const FileLock*>& handed) {
    std::vector<std::string> current;
    for (char** entry = environ; *entry != nullptr; ++entry) current.emplace_back(*entry);
    // Each lock's descriptor, copied above the numbers the child gets, so that no copy into
    // 3, 4, … overwrites another lock's descriptor before it is copied itself.
    std::vector<int> kept;
    std::string named;
    const auto close_kept = [&] {
        for (const int fd : kept) ::close(fd);
    };
    for (const FileLock* lock : handed) {
        for (const std::intptr_t native : lock != nullptr ? lock->native_handles() : std::vector<std::intptr_t>{}) {
            // The copy gets the lowest free number from 64 above the first handed one, and is
            // close-on-exec so that other children do not inherit it.
            const int copy = ::fcntl(static_cast<int>(native), F_DUPFD_CLOEXEC, kHandedLockDescriptor + 64);
            if (copy < 0) {
                // The text is built before the copies are closed, since close may change errno.
                error = "无法启动替换脚本（系统错误 " + std::to_string(errno) + "）";
                close_kept();
                return false;
            }
            if (!named.empty()) named += ",";
            // Names the number the descriptor will have in the child, not the copy's number here:
            // two descriptors give "3,4".
            named += std::to_string(kHandedLockDescriptor + static_cast<int>(kept.size()));
            kept.push_back(copy);
        }
    }
    EnvironmentChanges changes = environment;
    // With nothing handed over `named` is empty, which removes an inherited variable from the
    // child's environment.
    changes.emplace_back(kHandedLockVariable, named);
    std::vector<std::string> entries = changed_environment(current, changes, false);
    std::vector<char*> envp;
    // The pointers lead into `entries`, which must stay unchanged until the spawn.
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    SpawnSetup setup;
    setup.standard_streams(-1, kept);
    // A new session takes the child away from this process's terminal and process group.
    setup.set_flags(POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int spawn_error = spawn(pid, program, arguments, setup, envp.data());
    // The child has its own copies by now; these are closed whether or not the start succeeded.
    close_kept();
    if (spawn_error != 0) {
        error = "无法启动替换脚本（系统错误 " + std::to_string(spawn_error) + "）";
        return false;
    }
    return true;
}

std::filesystem::path current_program_path() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    // The system appends " (deleted)" once the file at the path is no longer this one.
    constexpr std::string_view kGone = " (deleted)";
    const std::string text = path.string();
    // A file whose real name ends this way still exists under the full path and keeps it.
    // Otherwise "/opt/app (deleted)" becomes "/opt/app".
    if (text.ends_with(kGone) && !std::filesystem::exists(path, ec)) {
        return std::filesystem::path(text.substr(0, text.size() - kGone.size()));
    }
    return path;
}

std::filesystem::path current_directory() {
    std::error_code ec;
    std::filesystem::path path = std::filesystem::current_path(ec);
    if (ec) return {};
    return path;
}

}  // namespace vantri::platform
