#include "shell/platform/detached_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vantri::shell {

namespace {

// Runs in the forked children: only async-signal-safe calls from here on.
[[noreturn]] void become_program(const char* program, char* const argv[], int report_fd) {
    if (::setsid() < 0) {
        const int code = errno;
        (void)::write(report_fd, &code, sizeof code);
        ::_exit(127);
    }
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
        const int code = errno;
        (void)::write(report_fd, &code, sizeof code);
        ::_exit(127);
    }
    if (grandchild > 0) ::_exit(0);  // the program is adopted by init; the shell reaps only us
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        ::dup2(null_fd, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        if (null_fd > STDERR_FILENO) ::close(null_fd);
    }
    ::execv(program, argv);
    const int code = errno;
    (void)::write(report_fd, &code, sizeof code);
    ::_exit(127);
}

}  // namespace

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    std::string& error) {
    const std::string path = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The write end closes on a successful exec, so reading it to the end tells exec
    // success (nothing read) from failure (an errno read).
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        become_program(path.c_str(), argv.data(), report[1]);
    }
    ::close(report[1]);
    int code = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &code, sizeof code);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == static_cast<ssize_t>(sizeof code)) {
        error = std::string("exec: ") + std::strerror(code);
        return false;
    }
    return true;
}

}  // namespace vantri::shell
