/*
 * Starts the host's shell with a small recorder script, then polls a temporary folder until the
 * status file appears and reads both files back. The script writes the status last, so the output
 * is complete by then.
 */
#include "support/host_program.h"

#include "platform/command_line_quote.h"
#include "platform/utf16_text.h"
#include "support/temp_dir.h"

#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace vantri::test {

namespace {

namespace fs = std::filesystem;

// Runs "$@" with its output into $1, then writes its exit status into $2 in one step.
constexpr const char* kRecorder =
    "out=$1; status=$2; shift 2; \"$@\" >\"$out\" 2>&1; echo $? >\"$status.part\"; mv \"$status.part\" \"$status\"";
constexpr auto kLongestRun = std::chrono::minutes(10);

std::wstring quoted(const std::string& text) {
    return platform::utf8_to_utf16(platform::quote_command_argument(text));
}

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string host_path(const fs::path& path) {
    // Wine's kernel32 names the Unix file of a drive path; Windows has no such call.
    using UnixName = char*(__cdecl*)(const wchar_t*);
    static const auto unix_name = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    const std::wstring wide = fs::absolute(path).wstring();
    // Where kernel32 lacks the call, the absolute path itself is returned as UTF-8.
    char* name = unix_name != nullptr ? unix_name(wide.c_str()) : nullptr;
    if (name == nullptr) return platform::utf16_to_utf8(wide);
    std::string text(name);
    // Wine allocates the name on the process heap, so it is copied and then freed there.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

HostRun run_host_program(const std::string& program, const std::vector<std::string>& arguments) {
    HostRun result;
    const TempDir dir;
    // The word after the script becomes $0, which the second `sh` fills. The output path is thus
    // $1 and the status path $2; after `shift 2`, "$@" is the program with its arguments.
    std::wstring line = L"sh -c " + quoted(kRecorder) + L" sh " + quoted(host_path(dir / "output")) + L" " +
                        quoted(host_path(dir / "status")) + L" " + quoted(program);
    for (const std::string& argument : arguments) line += L" " + quoted(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // CreateProcessW may write into the command line, hence the mutable buffer of `line`.
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &child)) {
        result.output = "/bin/sh could not be started (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    // Wine gives no handle of a Unix process to wait on.
    if (child.hThread != nullptr) CloseHandle(child.hThread);
    if (child.hProcess != nullptr) CloseHandle(child.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + kLongestRun;
    std::error_code ec;
    // The script renames the finished file into place, so once the name exists the number in it is
    // whole.
    while (!fs::exists(dir / "status", ec)) {
        if (std::chrono::steady_clock::now() > deadline) {
            result.output = "no exit status from " + program + " within 10 minutes";
            return result;
        }
        Sleep(10);
    }
    result.ran = true;
    // std::stoi stops at the newline that echo adds: "3\n" gives 3.
    result.exit_code = std::stoi(read_all(dir / "status"));
    result.output = read_all(dir / "output");
    return result;
}

}  // namespace vantri::test
