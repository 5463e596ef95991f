/*
 * Runs the server as a child process and turns its output into callbacks. start makes the pipe,
 * the process and the job; start_reader then puts a thread on the pipe's read end; stop ends the
 * process before it joins that thread. The reader uses tail_, silence_ and callbacks_ without a
 * lock, so they are set before the thread exists and left alone afterwards. closing_ is never set
 * back to false, so one object serves one start.
 */
#include "server_process.h"

#include "access_link_scan.h"
#include "core/desktop_window.h"

namespace vantri::shell {

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::wstring& folder, std::string& error) {
    if (folder.empty()) {
        error = "无法确定程序所在目录。";
        return false;
    }
    const std::wstring program = folder + L"\\vantri-server.exe";
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        error = "与 vantri-shell.exe 同目录下找不到 vantri-server.exe。\n\n请把壳放在服务端程序旁边（例如解压后的分发包目录）再运行。";
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        error = "创建输出管道失败。";
        return false;
    }
    // CreatePipe made both ends inheritable; the child is to get the write end alone.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = null_in;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    std::wstring command = L"\"" + program + L"\"";
    // The server inherits the window's environment with the mark of the window's server.
    const std::string variable = kDesktopWindowVariable;
    SetEnvironmentVariableW(std::wstring(variable.begin(), variable.end()).c_str(), L"1");
    PROCESS_INFORMATION info{};
    const BOOL created = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(),
                                        &startup, &info);
    // Read before the CloseHandle calls, which could replace the error of CreateProcessW.
    const DWORD code = GetLastError();
    // While the shell kept its own copy of the write end, ReadFile would not see the end of the
    // output after the server has gone.
    CloseHandle(write_end);
    if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
    if (!created) {
        CloseHandle(read_end);
        error = "启动 vantri-server.exe 失败（错误码 " + std::to_string(static_cast<unsigned long>(code)) + "）。";
        return false;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    output_ = read_end;
    job_ = CreateJobObjectW(nullptr, nullptr);
    // A job that cannot be made or set up does not fail the start; stop then ends the server with
    // TerminateProcess.
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            AssignProcessToJobObject(job_, process_);
        }
    }
    return true;
}

// Needs a successful start first. tail and silence are kept as pointers, so both must outlive the
// reader thread.
bool ServerProcess::start_reader(OutputTail& tail, StartupSilence& silence, Callbacks callbacks) {
    tail_ = &tail;
    silence_ = &silence;
    callbacks_ = std::move(callbacks);
    reader_ = CreateThread(nullptr, 0, reader_main, this, 0, nullptr);
    return reader_ != nullptr;
}

DWORD WINAPI ServerProcess::reader_main(void* self) {
    static_cast<ServerProcess*>(self)->read_output();
    return 0;
}

void ServerProcess::read_output() {
    OutputTail& tail = *tail_;
    const Callbacks& callbacks = callbacks_;
    std::string scan;
    StartupWatch watch;
    bool found = false;
    char block[4096];
    DWORD n = 0;
    while (ReadFile(output_, block, sizeof block, &n, nullptr) && n > 0) {
        const std::string_view piece(block, n);
        tail.append(piece);
        // Reading goes on after the link is found: the tail still wants the text, and a full pipe
        // would block the server's writes.
        if (found) continue;
        const bool changed = watch.feed(piece);
        silence_->heard(watch.moved());
        if (changed) callbacks.on_progress(watch.progress());
        // Blocks are joined because a link may be cut between two reads.
        scan.append(piece);
        if (auto link = find_access_link(scan, false)) {
            found = true;
            scan.clear();
            callbacks.on_link(std::move(*link));
        }
    }
    if (!found && !closing_) {
        if (auto link = find_access_link(scan, true)) {
            found = true;
            callbacks.on_link(std::move(*link));
        }
    }
    if (!closing_) callbacks.on_end();
}

DWORD ServerProcess::exit_code() const {
    DWORD code = 0;
    if (process_ == nullptr || !GetExitCodeProcess(process_, &code) || code == STILL_ACTIVE) return 0;
    return code;
}

void ServerProcess::stop() {
    // Set before the server is killed, so that the reader, woken by the end of the pipe, does not
    // report that end as the server's own.
    closing_ = true;
    if (job_) CloseHandle(job_);
    job_ = nullptr;
    if (process_) {
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_, 0);
            WaitForSingleObject(process_, 3000);
        }
        CloseHandle(process_);
        process_ = nullptr;
    }
    // The server (and any child of it in the job) is gone, so the pending read returns; a
    // read still held up by a process outside the job is cancelled.
    if (reader_) {
        CancelSynchronousIo(reader_);
        // The wait has no limit: stop must not be called on the reader thread, and a callback must
        // not wait for the thread that is in stop.
        WaitForSingleObject(reader_, INFINITE);
        CloseHandle(reader_);
        reader_ = nullptr;
    }
    // Closed after the join, since the reader uses this handle until it returns.
    if (output_) CloseHandle(output_);
    output_ = nullptr;
}

}  // namespace vantri::shell
