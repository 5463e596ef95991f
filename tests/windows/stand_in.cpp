// The Windows stand-in for a program the server starts and Wine lacks (curl, the Python
// interpreter of the update verification tool): copied by the tests under that name,
// it reads "<its name>.plan.json" beside itself (written by support/stand_in_win.cpp)
// and does what the plan says, in the order support/stand_in.h gives. A host program in
// the plan runs on the Linux host (support/host_program.h) with this program's
// arguments, drive paths among them as the host's paths.
#include "platform/file_lock.h"
#include "platform/utf16_text.h"
#include "support/host_program.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vantri::platform::utf16_to_utf8;
using vantri::platform::utf8_to_utf16;

// Turns a plan into a fixed sequence of side effects ended by an exit code. wmain passes the
// arguments as UTF-8 to run, where a path missing from the plan comes back empty and its step is
// skipped. A lock or file taken early stays held through the later steps, so a plan can keep it
// busy while it waits. Code 125 means no readable plan, 23 a failed lock, open or copy, 22 a
// planned failure and 126 a host program that did not run.
fs::path path_of(const nlohmann::json& plan, const char* key) {
    return fs::path(utf8_to_utf16(plan.value(key, std::string())));
}

// Accepts "C:\x" and "C:/x", but not "C:" or "C:x". The cast is needed because isalpha is
// undefined for negative values, which UTF-8 bytes can be as plain char.
bool is_drive_path(const std::string& text) {
    return text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
           (text[2] == '\\' || text[2] == '/');
}

int run(const std::vector<std::string>& arguments) {
    wchar_t self[MAX_PATH * 4];
    const DWORD units = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    fs::path plan_file(std::wstring(self, units));
    // Replaces only the last extension: curl.exe reads curl.plan.json.
    plan_file.replace_extension(L".plan.json");
    std::ifstream in(plan_file, std::ios::binary);
    // With exceptions off, a missing file and malformed JSON both give a discarded value, so one
    // check covers them.
    const nlohmann::json plan = nlohmann::json::parse(in, nullptr, false);
    if (plan.is_discarded()) {
        std::fprintf(stderr, "stand-in: no plan %s\n", utf16_to_utf8(plan_file.wstring()).c_str());
        return 125;
    }
    std::error_code ec;
    // Declared outside the if, so that the lock lasts until run returns.
    vantri::platform::FileLock held;
    if (const fs::path hold_lock = path_of(plan, "hold_lock"); !hold_lock.empty()) {
        if (held.try_lock_existing(hold_lock) != vantri::platform::FileLock::Result::acquired) return 23;
    }
    // The handle is kept until the process exits, when Windows closes it.
    HANDLE open_file = INVALID_HANDLE_VALUE;
    if (const fs::path hold_open = path_of(plan, "hold_open"); !hold_open.empty()) {
        // With no flag set the share mode is 0, and other opens of the file fail while it is held.
        const DWORD share = (plan.value("share_read_write", false) ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0) |
                            (plan.value("share_read", false) ? FILE_SHARE_READ : 0) |
                            (plan.value("share_delete", false) ? FILE_SHARE_DELETE : 0);
        open_file = CreateFileW(hold_open.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (open_file == INVALID_HANDLE_VALUE) return 23;
    }
    // Appends, so runs add up across processes. A run that ended above with 23 is not counted; one
    // that fails below is.
    if (const fs::path count = path_of(plan, "count"); !count.empty()) {
        std::ofstream(count, std::ios::binary | std::ios::app) << "run\n";
    }
    if (const fs::path records = path_of(plan, "records"); !records.empty()) {
        std::ofstream out(records, std::ios::binary | std::ios::trunc);
        out << utf16_to_utf8(fs::current_path(ec).wstring()) << "\n";
        for (const std::string& argument : arguments) out << argument << "\n";
    }
    if (const fs::path wait_for = path_of(plan, "wait_for"); !wait_for.empty()) {
        // Polls for about 60 seconds (600 times 100 ms), then goes on even if the file never came.
        for (int i = 0; i < 600 && !fs::exists(wait_for, ec); ++i) Sleep(100);
    }
    // Checked after the wait, so a file that appears meanwhile still counts; touch and serves are
    // then not reached.
    if (const fs::path fail_while = path_of(plan, "fail_while"); !fail_while.empty() && fs::exists(fail_while, ec)) {
        return 22;
    }
    if (const fs::path touch = path_of(plan, "touch"); !touch.empty()) std::ofstream(touch, std::ios::app);
    if (const fs::path serves = path_of(plan, "serves"); !serves.empty()) {
        // The bound leaves out a final "--output" with no value after it.
        for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
            if (arguments[i] != "--output") continue;
            fs::copy_file(serves, fs::path(utf8_to_utf16(arguments[i + 1])), fs::copy_options::overwrite_existing, ec);
            if (ec) return 23;
        }
    }
    if (const std::string text = plan.value("error_text", std::string()); !text.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
    }
    if (const std::string host = plan.value("host_program", std::string()); !host.empty()) {
        std::vector<std::string> host_arguments;
        for (const std::string& argument : arguments) {
            // Only an argument that starts with a drive is translated; "--file=C:\x" passes
            // unchanged.
            host_arguments.push_back(is_drive_path(argument) ? vantri::test::host_path(fs::path(utf8_to_utf16(argument)))
                                                             : argument);
        }
        const vantri::test::HostRun done = vantri::test::run_host_program(host, host_arguments);
        std::fwrite(done.output.data(), 1, done.output.size(), stdout);
        // The host program's exit code takes the place of the plan's exit_code.
        return done.ran ? done.exit_code : 126;
    }
    return plan.value("exit_code", 0);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(utf16_to_utf8(argv[i]));
    const int code = run(arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
