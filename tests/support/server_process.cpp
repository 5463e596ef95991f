#include "support/server_process.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantri::test {

std::ostream& operator<<(std::ostream& os, const ExitStatus& s) {
    if (s.exited) return os << "exit code " << s.code;
    return os << "killed by signal " << s.signal;
}

std::string ServerProcess::output(Stream stream) const {
    std::lock_guard lock(mutex_);
    return stream == Stream::out ? out_ : err_;
}

bool ServerProcess::wait_for_output(Stream stream, std::string_view text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::string& buffer = stream == Stream::out ? out_ : err_;
    changed_.wait_for(lock, timeout,
                      [&] { return buffer.find(text) != std::string::npos || output_closed_; });
    return buffer.find(text) != std::string::npos;
}

bool ServerProcess::wait_for_output_beyond(Stream stream, std::size_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    const std::string& buffer = stream == Stream::out ? out_ : err_;
    changed_.wait_for(lock, timeout, [&] { return buffer.size() > seen || output_closed_; });
    return buffer.size() > seen;
}

ServerSandbox::ServerSandbox() {
    std::filesystem::create_directories(home());
    env["HOME"] = home().string();
    env["LANG"] = "C.UTF-8";
    const char* path = std::getenv("PATH");
    env["PATH"] = path != nullptr ? path : "/usr/bin:/bin";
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
    return {status.value_or(ExitStatus{}), process->output(Stream::out), process->output(Stream::err)};
}

}  // namespace vantri::test
