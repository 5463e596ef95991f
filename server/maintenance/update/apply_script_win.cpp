#include "maintenance/update/apply_script_parts.h"

#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "platform/command_line_quote.h"
#include "platform/console.h"
#include "platform/process_runner.h"

#include <fstream>

namespace vantri::apply_script_parts {

namespace {

namespace fs = std::filesystem;

// The whole script; lines end in CR LF. It holds no value of its own: those are the
// VANTRI_APPLY_* variables of its environment (script_environment), read only inside
// double quotes, where "&", "(", ")" and "^" are plain characters. Its log lines are
// files beside it, appended with "type", which copies their UTF-8 bytes as they are
// (an "echo" would write them in the console's code page). PowerShell exits 0 once no
// process has the pid and creation time, 2 when the bound passed first. The server has
// written the checked program beside the old one under a name of its own, and the handed
// lock holds it unwritable (file_lock.h), so no program has changed it since the server
// read it back; its size is compared with the checked one all the same, and one
// "move /y" (which the hold's delete sharing allows) renames it over the program, replacing
// the old one in the same step, so a kill at any line leaves a whole program at its path.
// While another process runs the program (a start that has not yet seen the installation
// under way), the move fails; it is tried again every half second, 60 times, before the
// failure is logged.
// A staged program that is not installed goes, unless a folder stands in its place. The
// program is started without waiting for it ("start /b"), so that the script ends at once
// and its copy of the installation's lock with it; the program holds its own.
constexpr const char* kScript =
    "@echo off\r\n"
    "setlocal DisableDelayedExpansion\r\n"
    "if not defined VANTRI_APPLY_POWERSHELL "
    "set \"VANTRI_APPLY_POWERSHELL=%SystemRoot%\\System32\\WindowsPowerShell\\v1.0\\powershell.exe\"\r\n"
    "\"%VANTRI_APPLY_POWERSHELL%\" -NoProfile -NonInteractive -WindowStyle Hidden -Command "
    "\"$id=[int]$env:VANTRI_APPLY_PID; $start=[string]$env:VANTRI_APPLY_START; "
    "$end=(Get-Date).AddSeconds([int]$env:VANTRI_APPLY_WAIT_SECONDS); "
    "while ($p=Get-Process -Id $id -ErrorAction SilentlyContinue) { "
    "try { if ($start -and [string]$p.StartTime.ToFileTime() -ne $start) { exit 0 } } catch {}; "
    "if ((Get-Date) -ge $end) { exit 2 }; Start-Sleep -Milliseconds 500 }; exit 0\" >nul 2>&1\r\n"
    "if \"%ERRORLEVEL%\"==\"2\" goto waitedtoolong\r\n"
    "if errorlevel 1 goto waitfailed\r\n"
    ":replace\r\n"
    "for %%F in (\"%VANTRI_APPLY_TMP%\") do if not \"%%~zF\"==\"%VANTRI_APPLY_SIZE%\" goto changed\r\n"
    "set VANTRI_APPLY_TRIES=0\r\n"
    ":move\r\n"
    "move /y \"%VANTRI_APPLY_TMP%\" \"%VANTRI_APPLY_EXE%\" >nul 2>&1\r\n"
    "if not errorlevel 1 goto restart\r\n"
    "set /a VANTRI_APPLY_TRIES+=1 >nul\r\n"
    "if %VANTRI_APPLY_TRIES% GEQ 60 goto failed\r\n"
    "\"%VANTRI_APPLY_POWERSHELL%\" -NoProfile -NonInteractive -WindowStyle Hidden -Command "
    "\"Start-Sleep -Milliseconds 500\" >nul 2>&1\r\n"
    "goto move\r\n"
    ":restart\r\n"
    "cd /d \"%VANTRI_APPLY_DIR%\"\r\n"
    "start \"\" /b \"%VANTRI_APPLY_EXE%\" %VANTRI_APPLY_ARGS%\r\n"
    "exit /b 0\r\n"
    ":waitedtoolong\r\n"
    "type \"%VANTRI_APPLY_WAITED_LINE%\" >>\"%VANTRI_APPLY_LOG%\"\r\n"
    "goto replace\r\n"
    ":waitfailed\r\n"
    "if exist \"%VANTRI_APPLY_TMP%\" if not exist \"%VANTRI_APPLY_TMP%\\*\" del /f /q \"%VANTRI_APPLY_TMP%\" >nul 2>&1\r\n"
    "type \"%VANTRI_APPLY_WAIT_FAILED_LINE%\" >>\"%VANTRI_APPLY_LOG%\"\r\n"
    "goto restart\r\n"
    ":changed\r\n"
    "if exist \"%VANTRI_APPLY_TMP%\" if not exist \"%VANTRI_APPLY_TMP%\\*\" del /f /q \"%VANTRI_APPLY_TMP%\" >nul 2>&1\r\n"
    "type \"%VANTRI_APPLY_CHANGED_LINE%\" >>\"%VANTRI_APPLY_LOG%\"\r\n"
    "goto restart\r\n"
    ":failed\r\n"
    "if exist \"%VANTRI_APPLY_TMP%\" if not exist \"%VANTRI_APPLY_TMP%\\*\" del /f /q \"%VANTRI_APPLY_TMP%\" >nul 2>&1\r\n"
    "type \"%VANTRI_APPLY_FAILED_LINE%\" >>\"%VANTRI_APPLY_LOG%\"\r\n"
    "goto restart\r\n";

// The log lines, each a file beside the script named after its variable.
std::vector<std::pair<std::string, std::string>> log_lines(const ScriptValues& values) {
    return {
        {"VANTRI_APPLY_WAITED_LINE", "[更新] 等待旧进程退出超过 " + std::to_string(values.wait_seconds) + " 秒，继续替换"},
        {"VANTRI_APPLY_WAIT_FAILED_LINE", "[更新] 等待旧进程退出失败，未替换程序"},
        {"VANTRI_APPLY_FAILED_LINE", "[更新] 替换失败：无法覆盖 " + values.exe + "，已保留或恢复旧版本"},
        {"VANTRI_APPLY_CHANGED_LINE", "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：" + values.payload},
    };
}

fs::path line_file(const fs::path& script, const std::string& variable) {
    return script.parent_path() / path_from_utf8("apply-update-" + ascii_lower(variable.substr(13)) + ".txt");
}

// The script's variables; stale ones inherited from an earlier update are dropped. The
// restarted program leaves the script's console (platform/console.h) and waits for the
// data directory while the old server is still ending.
platform::EnvironmentChanges script_environment(const fs::path& script, const ScriptValues& values) {
    platform::EnvironmentChanges changes = {
        {"VANTRI_APPLY_*", ""},
        {"VANTRI_APPLY_EXE", values.exe},
        {"VANTRI_APPLY_TMP", values.payload},
        {"VANTRI_APPLY_SIZE", std::to_string(values.payload_size)},
        {"VANTRI_APPLY_LOG", values.log},
        {"VANTRI_APPLY_DIR", values.working_dir},
        {"VANTRI_APPLY_ARGS", values.arguments},
        {"VANTRI_APPLY_PID", std::to_string(values.pid)},
        {"VANTRI_APPLY_START", values.start_time},
        {"VANTRI_APPLY_WAIT_SECONDS", std::to_string(values.wait_seconds)},
        {"VANTRI_APPLY_POWERSHELL", values.powershell},
        {kRestartLockWaitVariable, std::to_string(kRestartLockWaitSeconds)},
        {platform::kDetachConsoleVariable, "1"},
    };
    for (const auto& [variable, line] : log_lines(values)) {
        changes.emplace_back(variable, path_to_utf8(line_file(script, variable)));
    }
    return changes;
}

}  // namespace

const char* const kScriptName = "apply-update.cmd";
const char* const kUnsafeCharacters = "\r\n\"%!";

std::string quoted(const std::string& value) { return platform::quote_command_argument(value, true); }

std::string script_text(const ScriptValues&) { return kScript; }

bool start_detached(const fs::path& script, const ScriptValues& values, std::string& error,
                    const std::vector<const platform::FileLock*>& install) {
    for (const auto& [variable, line] : log_lines(values)) {
        const fs::path file = line_file(script, variable);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << line << "\r\n";
        out.close();
        if (!out) {
            error = "无法写入 " + path_to_utf8(file);
            return false;
        }
    }
    return platform::start_detached(path_to_utf8(script), {}, script_environment(script, values), error, install);
}

}  // namespace vantri::apply_script_parts
