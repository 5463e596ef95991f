/*
 * Holds the half of the child-process harness that uses no process calls itself: waiting on
 * captured output, and building the sandbox a child runs in. The waits read buffers that a reader
 * thread fills under `mutex_`, and wake on `changed_` when data arrives or the output closes. A
 * sandbox run chains start, wait for exit and copy of both streams, in that order.
 */
#include "support/server_process.h"

#include "core/startup_restore_lines.h"
#include "core/startup_step_lines.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantri::test {

// A default ExitStatus, which run_raw returns after a time-out, prints as "killed by signal 0".
std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
    if (s.exited) return os << "exit code " << s.code;
    return os << "killed by signal " << s.signal;
}

std::string ServerProcess::output(Stream stream) const {
    std::lock_guard lock(mutex_);
    return stream == Stream::out ? out_ : err_;
}

namespace {

// Whether the whole lines of the output after `scanned` tell that a start's step or restore
// moved (a step's stalled lines do not); `scanned` moves past them.
bool start_moved(const std::string& output, std::size_t& scanned) {
    bool moved = false;
    // Only lines with their newline count. With "a\nbc" the loop reads "a" and leaves `scanned` at
    // 2, so "bc" is looked at again once its end has arrived.
    for (std::size_t end; (end = output.find('\n', scanned)) != std::string::npos; scanned = end + 1) {
        const std::string_view line = std::string_view(output).substr(scanned, end - scanned);
        for (const std::string_view prefix : {kStartupStepLine, kStartupStepProgressLine, kRestoreBeginLine,
                                              kRestoreProgressLine}) {
            if (line.starts_with(prefix)) moved = true;
        }
    }
    return moved;
}

}  // namespace

bool ServerProcess::wait_for_output(Stream stream, std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::string& buffer = stream == Stream::out ? out_ : err_;
    const auto found = [&] { return buffer.find(text) != std::string::npos; };
    std::size_t scanned = 0;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The text is looked for before the first wait, so output captured before the call counts too.
    // The wait releases the mutex, which lets the reader append meanwhile.
    while (!found() && !output_closed_) {
        if (start_moved(buffer, scanned)) deadline = std::chrono::steady_clock::now() + timeout;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && !start_moved(buffer, scanned)) break;
    }
    return found();
}

bool ServerProcess::wait_for_output_beyond(Stream stream, std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::string& buffer = stream == Stream::out ? out_ : err_;
    changed_.wait_for(lock, timeout, [&] { return buffer.size() > seen || output_closed_; });
    // The wait also ends when the output closes, so the size decides the result: with `seen` 120,
    // a stream that closes at 120 bytes gives false.
    return buffer.size() > seen;
}

ServerSandbox::ServerSandbox() {
    std::filesystem::create_directories(home());
    env["HOME"] = home().string();
    env["LANG"] = "C.UTF-8";
    const char* path = std::getenv("PATH");
    env["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
    // Copied only when set, so a sanitizer build of the server runs under the same options as the
    // tests.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
#ifdef _WIN32
    // What every Windows program reads of the system, and the user's profile folders
    // inside the sandbox.
    for (const char* name : {"SystemRoot", "windir", "SystemDrive", "ComSpec", "PATHEXT", "TEMP", "TMP"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    env["USERPROFILE"] = home().string();
    env["APPDATA"] = (home() / "AppData" / "Roaming").string();
    env["LOCALAPPDATA"] = (home() / "AppData" / "Local").string();
#endif
}

std::unique_ptr<ServerProcess> ServerSandbox::start(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", data_dir().string()});
    return start_raw(std::move(args));
}

std::unique_ptr<ServerProcess> ServerSandbox::start_raw(std::vector<std::string> args, std::filesystem::path cwd) {
    // `env` is copied into the options, so a change to it affects only children started later. The
    // empty last member selects the server binary.
    return std::make_unique<ServerProcess>(LaunchOptions{std::move(args), env, cwd.empty() ? root() : cwd, {}});
}

ServerSandbox::Result ServerSandbox::run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", data_dir().string()});
    return run_raw(std::move(args));
}

ServerSandbox::Result ServerSandbox::run_raw(std::vector<std::string> args, std::filesystem::path cwd) {
    auto process = start_raw(std::move(args), std::move(cwd));
    const auto status = process->wait_exit();
    EXPECT_TRUE(status.has_value()) << "vantri-server did not end in time";
    // After a time-out the status is the default one and the output is what came so far; `process`
    // is destroyed on return, which kills the child.
    return {status.value_or(ExitStatus{}), process->output(Stream::out), process->output(Stream::err)};
}

}  // namespace vantri::test
