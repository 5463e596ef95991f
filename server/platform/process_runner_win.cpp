/*
 * Starts programs with CreateProcessW. Both ways of starting first choose the application and
 * build one quoted command line, with batch scripts going through the command interpreter. A
 * captured run places the suspended child in a job, lets it go, polls its output pipe and then
 * collects the exit code. A detached start instead passes inheritable copies of the lock handles
 * and an environment block that names them, then lets go of the child. Small owning classes close
 * the handles and the attribute list on every way out.
 */
#include "platform/process_runner.h"

#include "platform/command_line_quote.h"
#include "platform/process_start_texts.h"
#include "platform/system_message.h"
#include "platform/utf16_text.h"

#include <windows.h>

#include <cwchar>
#include <deque>
#include <memory>

namespace vantri::platform {

namespace {

// The pause between two looks at a quiet pipe, and so about the longest delay before a cancel is
// noticed.
constexpr DWORD kPollMilliseconds = 50;
constexpr DWORD kReadPiece = 4096;
constexpr DWORD kInterpreterBuffer = 260;
constexpr DWORD kSearchBuffer = 1040;
// Counted in UTF-16 units with the ending zero, like the two sizes above.
constexpr DWORD kModuleBuffer = 32768;

class Handle {
public:
    Handle() = default;
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and CreateJobObjectW as null. Storing
    // both as null lets one test cover them.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    // For calls that store a new handle here. It does not close a handle already held, so use it
    // only on an empty object.
    HANDLE* out() { return &h_; }
    explicit operator bool() const { return h_ != nullptr; }
    void close() {
        if (h_ != nullptr) CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

std::wstring quoted_wide(std::string_view text) { return utf8_to_utf16(quote_command_argument(text)); }

// The program and its arguments, each quoted, separated by one space.
std::wstring command_line_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring line = quoted_wide(program);
    for (const std::string& argument : arguments) line += L" " + quoted_wide(argument);
    return line;
}

std::wstring command_interpreter() {
    wchar_t buffer[kInterpreterBuffer];
    const DWORD units = GetEnvironmentVariableW(L"ComSpec", buffer, kInterpreterBuffer);
    // Zero means unset or empty. A value that does not fit returns the size it needs, which is at
    // least the buffer's, and the contents cannot be used then.
    if (units == 0 || units >= kInterpreterBuffer) return L"C:\\Windows\\System32\\cmd.exe";
    return std::wstring(buffer, units);
}

// A bare name (no slash or backslash) as the system's search finds it, ".exe" added
// when it has no extension; unchanged when nothing is found.
std::wstring resolved_program(const std::string& program) {
    // CreateProcessW neither searches PATH nor adds ".exe" when it is given an application name,
    // so both are done here.
    std::wstring name = utf8_to_utf16(program);
    if (program.find_first_of("\\/") != std::string::npos) return name;
    wchar_t found[kSearchBuffer];
    const DWORD units = SearchPathW(nullptr, name.c_str(), L".exe", kSearchBuffer, found, nullptr);
    // A result of the buffer's size or more means that the path did not fit; the name is then used
    // as it was given.
    if (units >= 1 && units < kSearchBuffer) return std::wstring(found, units);
    return name;
}

// Only the handles named here reach the child, whatever else of the server's is
// inheritable (sockets are, by default).
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        // This first call is expected to fail; it only tells how many bytes a list with one
        // attribute needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<char[]>(size);
        list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        ready_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) != FALSE;
        if (ready_) {
            // The list keeps a pointer to the handles and does not copy them. They therefore live
            // in a member, and this object must outlast the CreateProcessW call.
            ready_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                               handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
            // Set even when the update failed, because an initialized list must be deleted in
            // either case.
            initialized_ = true;
        }
    }
    ~InheritedHandles() {
        if (initialized_) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    // Null when the list could not be built; callers must check before they use it.
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return ready_ ? list_ : nullptr; }

private:
    std::vector<HANDLE> handles_;
    std::unique_ptr<char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
    bool initialized_ = false;
};

// Reads the pipe until every writer has closed it, or until the cancel flag is found set
// while nothing waits; true when canceled.
bool read_output(HANDLE pipe, std::string& output, const std::atomic<bool>* cancel) {
    char buffer[kReadPiece];
    DWORD waiting = 0;
    // Peeking never blocks, whereas ReadFile on an empty pipe would wait and leave the cancel flag
    // unread.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    for (;;) {
        if (waiting > 0) {
            DWORD got = 0;
            // Asks for no more than is already waiting, so the read returns at once: 10000 waiting
            // bytes arrive as 4096, 4096 and 1808.
            if (!ReadFile(pipe, buffer, waiting < kReadPiece ? waiting : kReadPiece, &got, nullptr) || got == 0) {
                return false;
            }
            output.append(buffer, got);
        } else if (cancel != nullptr && cancel->load()) {
            return true;
        } else {
            Sleep(kPollMilliseconds);
        }
        // Fails once all writers have closed their ends and the pipe is empty, which is the normal
        // end of the output.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr)) return false;
    }
}

}  // namespace

std::string system_error_text(int error_number) {
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `message`,
    // hence the cast; LocalFree releases it. IGNORE_INSERTS leaves marks such as %1 in the text,
    // as there are no values to fill in.
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error_number), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (units == 0 || message == nullptr) return {};
    std::wstring text(message, units);
    LocalFree(message);
    // System messages usually end in a line break, which would split the error text they are put
    // into.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'\t')) {
        text.pop_back();
    }
    return tidy_system_message(utf16_to_utf8(text));
}

ProcessResult run_process(const std::string& program, const std::vector<std::string>& arguments,
                          const std::atomic<bool>* cancel) {
    ProcessResult result;
    if (refuse_start(program, cancel, result)) return result;
    std::wstring command_line = command_line_of(program, arguments);
    std::wstring application;
    if (is_batch_script(program)) {
        application = command_interpreter();
        // The interpreter's own name comes first, as the command line's program name; the script
        // and its arguments follow /c inside one outer pair of quotes.
        command_line = quoted_wide(utf16_to_utf8(application)) + L" /c \"" + command_line + L"\"";
    } else {
        application = resolved_program(program);
    }

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle read_end;
    Handle write_end;
    if (!CreatePipe(read_end.out(), write_end.out(), &inheritable, 0)) {
        result.error = "无法创建输出管道";
        return result;
    }
    // CreatePipe made both ends inheritable, but the child needs only the write end. If it also
    // held a read end, it would not notice when this process stops reading.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);
    Handle null_input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                  OPEN_EXISTING, 0, nullptr));

    std::vector<HANDLE> passed = {write_end.get()};
    // The handle list may hold only valid handles, so a null device that failed to open is left
    // out.
    if (null_input) passed.push_back(null_input.get());
    InheritedHandles inherited(passed);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input ? null_input.get() : INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdOutput = write_end.get();
    startup.StartupInfo.hStdError = write_end.get();
    startup.lpAttributeList = inherited.list();

    // The child starts suspended inside a job of its own, so that a cancel ends whatever
    // it started too.
    Handle job(CreateJobObjectW(nullptr, nullptr));
    // Suspended, so that the child cannot start a program of its own before it belongs to the job.
    DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT;
    if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION child{};
    const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                                        nullptr, nullptr, &startup.StartupInfo, &child);
    // Saved at once, because closing the handles below may replace the last error.
    const DWORD create_error = GetLastError();
    // The child has its own write end now. Were this one kept open, the pipe would never report
    // its end and the read loop would go on after the child had ended.
    write_end.close();
    null_input.close();
    if (!created) {
        result.error = start_failure_text(static_cast<int>(create_error));
        return result;
    }
    Handle process(child.hProcess);
    Handle thread(child.hThread);
    // Without a job the run goes on, and a cancel then ends the child alone.
    const bool in_job = job && AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());
    result.started = true;

    result.canceled = read_output(read_end.get(), result.output, cancel);
    read_end.close();
    // Ending the job takes down the programs the child started too; TerminateProcess is the
    // fallback when there is no job or it cannot be ended.
    if (result.canceled && !(in_job && TerminateJobObject(job.get(), 1))) TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD exit_code = 0;
    if (!GetExitCodeProcess(process.get(), &exit_code)) {
        result.error = "无法获取子进程退出状态（系统错误 " + std::to_string(GetLastError()) + "）";
        return result;
    }
    result.exit_code_known = true;
    // Large codes turn negative: 0xC0000005 becomes -1073741819.
    result.exit_code = static_cast<std::int32_t>(exit_code);
    return result;
}

namespace {

// This process's environment with the changes, as a block of UTF-16 entries.
std::wstring environment_block(const EnvironmentChanges& changes) {
    std::vector<std::string> current;
    if (wchar_t* strings = GetEnvironmentStringsW()) {
        // The entries stand one after another, each ended by a zero; an empty entry marks the end.
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            current.push_back(utf16_to_utf8(entry));
        }
        FreeEnvironmentStringsW(strings);
    }
    std::wstring block;
    // The last argument is true here and false on POSIX, in line with names being compared without
    // regard to case on Windows.
    for (const std::string& entry : changed_environment(current, changes, true)) {
        block += utf8_to_utf16(entry);
        block += L'\0';
    }
    // One more zero after the last entry's own ends the block.
    block += L'\0';
    return block;
}

}  // namespace

bool start_detached(const std::string& program, const std::vector<std::string>& arguments,
                    const EnvironmentChanges& environment, std::string& error,
                    const std::vector<const FileLock*>& handed) {
    std::wstring command_line;
    std::wstring application;
    if (is_batch_script(program)) {
        // With /s the interpreter drops just the outermost pair of quotes and keeps the
        // rest as it stands, so quotes keep "&", "(" or "^" in a path or argument literal;
        // /d skips AutoRun commands.
        application = command_interpreter();
        command_line = quoted_wide(utf16_to_utf8(application)) + L" /d /s /c \"";
        command_line += utf8_to_utf16(quote_command_argument(program, true));
        for (const std::string& argument : arguments) {
            command_line += L" " + utf8_to_utf16(quote_command_argument(argument, true));
        }
        command_line += L"\"";
    } else {
        command_line = command_line_of(program, arguments);
        application = resolved_program(program);
    }
    // The lock's handles reach the child as inheritable copies, and no other handle does.
    std::deque<Handle> copies;
    std::vector<HANDLE> passed;
    std::string named;
    std::vector<std::intptr_t> natives;
    for (const FileLock* lock : handed) {
        if (lock == nullptr) continue;
        const std::vector<std::intptr_t> held = lock->native_handles();
        natives.insert(natives.end(), held.begin(), held.end());
    }
    for (const std::intptr_t native : natives) {
        // The handle is stored in the deque's element directly, so a failure part way still closes
        // the copies made before it.
        Handle& copy = copies.emplace_back();
        if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(native), GetCurrentProcess(), copy.out(), 0,
                             TRUE, DUPLICATE_SAME_ACCESS)) {
            error = "无法启动替换脚本（系统错误 " + std::to_string(GetLastError()) + "）";
            return false;
        }
        passed.push_back(copy.get());
        if (!named.empty()) named += ",";
        // An inherited handle has the same value in the child, so the decimal number written here
        // is valid there. Several are joined by commas.
        named += std::to_string(reinterpret_cast<std::uintptr_t>(copy.get()));
    }
    EnvironmentChanges changes = environment;
    // An empty `named` removes the variable, so the child does not see one this process itself was
    // started with.
    changes.emplace_back(kHandedLockVariable, named);
    std::wstring block = environment_block(changes);
    InheritedHandles inherited(passed);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    // A new process group keeps a Ctrl+C meant for this process's group from reaching the child.
    // The Unicode flag is needed because the block holds UTF-16 text.
    DWORD flags = CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
    // With no lock to hand over, the attribute list is not used and the child inherits no handle
    // at all.
    if (!passed.empty()) {
        if (inherited.list() == nullptr) {
            error = "无法启动替换脚本（系统错误 " + std::to_string(GetLastError()) + "）";
            return false;
        }
        startup.lpAttributeList = inherited.list();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The null directory makes the child start in this process's current one.
    const BOOL created = CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr,
                                        passed.empty() ? FALSE : TRUE, flags, block.data(), nullptr,
                                        &startup.StartupInfo, &child);
    if (!created) {
        error = "无法启动替换脚本（系统错误 " + std::to_string(GetLastError()) + "）";
        return false;
    }
    // Closing these handles does not end the child; it only gives up this process's hold on it.
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return true;
}

std::filesystem::path current_program_path() {
    std::wstring buffer(kModuleBuffer, L'\0');
    const DWORD units = GetModuleFileNameW(nullptr, buffer.data(), kModuleBuffer);
    // A path that does not fit is cut and the buffer's size returned, so that value counts as a
    // failure too.
    if (units == 0 || units >= kModuleBuffer) return {};
    buffer.resize(units);
    return std::filesystem::path(buffer);
}

std::filesystem::path current_directory() {
    // With an error code given, a directory that cannot be read yields an empty path instead of an
    // exception.
    std::error_code ec;
    std::filesystem::path path = std::filesystem::current_path(ec);
    if (ec) return {};
    return path;
}

}  // namespace vantri::platform
