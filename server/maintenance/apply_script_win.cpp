#include "maintenance/apply_script.h"

#include "core/path_text.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"

namespace vantri {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

// The script after the variables, up to the restart line; lines end in CR LF.
constexpr const char* kWaitAndReplace =
    "\"%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\" -NoProfile -NonInteractive "
    "-WindowStyle Hidden -Command \"while (Get-Process -Id %PID% -ErrorAction SilentlyContinue) "
    "{ Start-Sleep -Milliseconds 500 }\" >nul 2>&1\r\n"
    "if errorlevel 1 goto waitfailed\r\n"
    "if exist \"%OLD%\" del /f /q \"%OLD%\" >nul 2>&1\r\n"
    "move /y \"%EXE%\" \"%OLD%\" >nul 2>&1\r\n"
    "if errorlevel 1 goto failed\r\n"
    "copy /y \"%NEW%\" \"%EXE%\" >nul 2>&1\r\n"
    "if errorlevel 1 (\r\n"
    "  move /y \"%OLD%\" \"%EXE%\" >nul 2>&1\r\n"
    "  goto failed\r\n"
    ")\r\n"
    "del /f /q \"%OLD%\" >nul 2>&1\r\n";

// After the restart line.
constexpr const char* kEndings =
    "exit /b 0\r\n"
    ":waitfailed\r\n"
    ">>\"%LOG%\" echo [更新] 等待旧进程退出失败，未替换程序\r\n"
    "exit /b 1\r\n"
    ":failed\r\n"
    ">>\"%LOG%\" echo [更新] 替换失败：无法覆盖 %EXE%，已保留或恢复旧版本\r\n"
    "exit /b 1\r\n";

}  // namespace

const char* const kApplyScriptName = "apply-update.cmd";

bool is_script_safe(const std::string& text) { return text.find_first_of("\r\n\"%!^") == std::string::npos; }

bool join_script_arguments(const std::vector<std::string>& arguments, std::string& joined) {
    joined.clear();
    for (const std::string& argument : arguments) {
        if (!is_script_safe(argument)) {
            joined.clear();
            return false;
        }
        if (!joined.empty()) joined += ' ';
        joined += quoted(argument);
    }
    return true;
}

std::string build_apply_script(const ApplyPlan& plan, const fs::path& payload) {
    if (plan.program.empty() || payload.empty()) return {};
    const std::int64_t pid = plan.pid >= 1 ? plan.pid : static_cast<std::int64_t>(platform::current_process_id());
    const fs::path working_dir = plan.working_dir.empty() ? plan.program.parent_path() : plan.working_dir;
    const fs::path log_path = plan.log_path.empty() ? working_dir / "update-apply.log" : plan.log_path;
    const std::string exe = path_to_utf8(plan.program);
    const std::string values[] = {exe, path_to_utf8(payload), path_to_utf8(log_path), path_to_utf8(working_dir)};
    for (const std::string& value : values) {
        if (!is_script_safe(value)) return {};
    }
    std::string arguments;
    if (!join_script_arguments(plan.arguments, arguments)) return {};
    std::string text = "@echo off\r\nchcp 65001 >nul\r\n";
    text += "set \"EXE=" + exe + "\"\r\n";
    text += "set \"OLD=" + exe + ".old\"\r\n";
    text += "set \"NEW=" + values[1] + "\"\r\n";
    text += "set \"LOG=" + values[2] + "\"\r\n";
    text += "set \"PID=" + std::to_string(pid) + "\"\r\n";
    text += kWaitAndReplace;
    text += "cd /d \"" + values[3] + "\"\r\n";
    text += "\"%EXE%\"";
    if (!arguments.empty()) text += " " + arguments;
    text += "\r\n";
    text += kEndings;
    return text;
}

bool start_script_detached(const fs::path& script, std::string& error) {
    return platform::start_detached(path_to_utf8(script), {}, error);
}

}  // namespace vantri
