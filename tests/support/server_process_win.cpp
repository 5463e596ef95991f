#include "support/server_process.h"

#include "core/text/path_text.h"
#include "platform/command_line_quote.h"
#include "support/build_paths.h"
#include "support/files.h"
#include "support/http_client.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

namespace vantri::test {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

[[noreturn]] void fail_last_error(const std::string& what) {
    throw std::runtime_error(what + ": system error " + std::to_string(::GetLastError()));
}

// The environment block CreateProcessW takes: NAME=VALUE entries in UTF-16, each ended
// by a zero, the whole ended by one more. The map keeps the names sorted.
std::wstring environment_block(const std::map<std::string, std::string>& env) {
    std::wstring block;
    for (const auto& [name, value] : env) {
        block += wide(name + "=" + value);
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

// Pipes are made and handed to a child under one lock, so no other child started by this
// process inherits the writing ends and keeps them open.
std::mutex& spawn_mutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

ServerProcess::ServerProcess(const LaunchOptions& options) {
    const std::string program = options.program.empty() ? server_bin() : options.program.string();
    std::string command_line = platform::quote_command_argument(program);
    for (const auto& arg : options.args) command_line += " " + platform::quote_command_argument(arg);
    std::wstring command = wide(command_line);
    const std::wstring env = environment_block(options.env);
    const std::wstring cwd = options.cwd.empty() ? std::wstring() : options.cwd.wstring();
    cwd_ = options.cwd.empty() ? std::filesystem::current_path() : options.cwd;

    std::lock_guard spawn_lock(spawn_mutex());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) fail_last_error("CreatePipe");
    if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) {
        ::CloseHandle(out_read);
        ::CloseHandle(out_write);
        fail_last_error("CreatePipe");
    }
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                      OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info{};
    const BOOL created = ::CreateProcessW(
        nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP,
        const_cast<wchar_t*>(env.c_str()), cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    if (null_input != INVALID_HANDLE_VALUE) ::CloseHandle(null_input);
    if (!created) {
        ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        throw std::runtime_error("CreateProcessW " + program + ": system error " + std::to_string(error));
    }
    ::CloseHandle(info.hThread);
    pid_ = static_cast<pid_t>(info.dwProcessId);
    process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    reader_ = std::thread([this, out = reinterpret_cast<std::intptr_t>(out_read),
                           err = reinterpret_cast<std::intptr_t>(err_read)] { read_output(out, err); });
}

ServerProcess::~ServerProcess() {
    const HANDLE process = reinterpret_cast<HANDLE>(process_);
    if (!status_) {
        ::TerminateProcess(process, 1);
        ::WaitForSingleObject(process, INFINITE);
    }
    if (reader_.joinable()) reader_.join();
    ::CloseHandle(process);
}

void ServerProcess::read_output(std::intptr_t out, std::intptr_t err) {
    // The server writes its lines in text mode, ended by CR LF on Windows; they are kept
    // ended by LF alone, as on Linux. A CR at the end of a read waits for the next one.
    const auto drain = [this](HANDLE pipe, std::string& into) {
        char buffer[4096];
        DWORD n = 0;
        std::string text;
        bool held_cr = false;
        while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) {
            text.assign(held_cr ? "\r" : "");
            text.append(buffer, n);
            held_cr = text.back() == '\r';
            if (held_cr) text.pop_back();
            for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
            std::lock_guard lock(mutex_);
            into += text;
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (held_cr) into += '\r';
        ::CloseHandle(pipe);
    };
    std::thread err_reader([&] { drain(reinterpret_cast<HANDLE>(err), err_); });
    drain(reinterpret_cast<HANDLE>(out), out_);
    err_reader.join();
    std::lock_guard lock(mutex_);
    output_closed_ = true;
    changed_.notify_all();
}

// Windows cannot tell whether a process handles console events; the server installs its
// handler just before it prints its address, which is waited for instead.
bool ServerProcess::wait_until_handles(int, std::chrono::milliseconds timeout) {
    return wait_for_output(Stream::out, "服务地址: ", timeout);
}

void ServerProcess::send_signal(int signo) {
    if (status_) return;
    if (signo == SIGKILL) {
        killed_ = true;
        ::TerminateProcess(reinterpret_cast<HANDLE>(process_), 1);
    } else if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_))) {
        request_shutdown();
    }
}

// Wine delivers no console event to a program started without a console (and has no
// Ctrl+Break at all), so there the stop request takes the way the desktop shell uses:
// the shutdown route, with the token the server wrote into the data directory its banner
// names, on the port it printed.
void ServerProcess::request_shutdown() {
    constexpr std::string_view kAddress = "服务地址: http://";
    std::string out;
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kProcessTimeout, [&] {
            const auto at = out_.find(kAddress);
            return output_closed_ || (at != std::string::npos && out_.find('\n', at) != std::string::npos);
        });
        out = out_;
    }
    const auto after = [&](std::string_view prefix) {
        const auto at = out.find(prefix);
        if (at == std::string::npos) return std::string();
        const auto start = at + prefix.size();
        return out.substr(start, out.find('\n', start) - start);
    };
    const std::string data_dir = after("数据目录: ");
    const std::string address = after(kAddress);
    const auto colon = address.rfind(':');
    if (data_dir.empty() || colon == std::string::npos) return;
    const int port = std::atoi(address.c_str() + colon + 1);
    const std::string token = read_file(cwd_ / path_from_utf8(data_dir) / ".shutdown-token");
    HttpTestClient(port).post("/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", token}});
}

std::optional<ExitStatus> ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (!status_) {
        const HANDLE process = reinterpret_cast<HANDLE>(process_);
        if (::WaitForSingleObject(process, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        ::GetExitCodeProcess(process, &code);
        status_ = killed_ ? ExitStatus{false, -1, SIGKILL} : ExitStatus::with_code(static_cast<int>(code));
    }
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, deadline + std::chrono::seconds(5), [&] { return output_closed_; });
    return status_;
}

}  // namespace vantri::test
