/*
 * Supplies the Windows side of the replacement: a batch script and its launch. script_text writes
 * the values as variables, then the fixed wait-and-replace block, the restart line and the endings
 * that the block's goto lines jump to. The block moves the old program aside before copying the
 * new one in, and moves it back when the copy fails.
 */
#include "maintenance/apply_script_parts.h"

#include "core/text/path_text.h"
#include "platform/process_runner.h"

namespace vantri::apply_script_parts {

namespace {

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

const char* const kScriptName = "apply-update.cmd";
// A double quote would end the quoting and a percent sign could expand a variable. The single
// quote is allowed, as values here stand in double quotes.
const char* const kUnsafeCharacters = "\r\n\"%!^";

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

std::string script_text(const ApplyPlan&, const ScriptValues& values) {
    // The values are UTF-8, so the code page is switched to 65001 (UTF-8) before the first line
    // that holds one.
    std::string text = "@echo off\r\nchcp 65001 >nul\r\n";
    text += "set \"EXE=" + values.exe + "\"\r\n";
    text += "set \"OLD=" + values.exe + ".old\"\r\n";
    text += "set \"NEW=" + values.payload + "\"\r\n";
    text += "set \"LOG=" + values.log + "\"\r\n";
    text += "set \"PID=" + std::to_string(values.pid) + "\"\r\n";
    text += kWaitAndReplace;
    text += "cd /d " + quoted(values.working_dir) + "\r\n";
    text += "\"%EXE%\"";
    if (!values.arguments.empty()) text += " " + values.arguments;
    text += "\r\n";
    text += kEndings;
    return text;
}

bool start_detached(const std::filesystem::path& script, std::string& error) {
    return platform::start_detached(path_to_utf8(script), {}, error);
}

}  // namespace vantri::apply_script_parts
