/*
 * Builds the shell script as text: quoted variables first, then the fixed body that reads them,
 * then the line that restarts the program. build_apply_script resolves the plan's defaults and
 * returns an empty text when a value cannot stand between the quotes; start_script_detached hands
 * the written file to the shell. The body waits for the old process, links or copies the old
 * program aside and renames the new one into place.
 */
#include "maintenance/apply_script.h"

#include "core/path_text.h"
#include "platform/process_info.h"
#include "platform/process_runner.h"

#include <algorithm>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// Between single quotes the shell takes each character as it stands, so $HOME in a path is not
// expanded. A single quote would end the quoting, which is why is_script_safe refuses it.
std::string quoted(const std::string& value) { return "'" + value + "'"; }

// The script's fixed part, after the variables.
constexpr const char* kScriptBody = R"SH(note() {
  mkdir -p "${LOG%/*}" 2>/dev/null
  printf '%s\n' "$1" >> "$LOG"
}
fail() {
  note "$1"
  exit 1
}
[ -d /proc/self ] || fail "[更新] 等待旧进程退出失败，未替换程序"
# The server is gone once no live process has its pid and start time (a new process may
# reuse the pid), or once it is a zombie. The fields after the last ")" of the stat line
# begin with the state (field 3); the start time is field 22.
server_alive() {
  read -r stat < "/proc/$PID/stat" || return 1
  set -- ${stat##*") "}
  [ "$1" != "Z" ] || return 1
  [ -z "$START" ] && return 0
  shift 19
  [ "$1" = "$START" ]
}
polls=0
while server_alive 2>/dev/null; do
  if [ "$polls" -ge $((WAIT_SECONDS * 2)) ]; then
    note "[更新] 等待旧进程退出超过 $WAIT_SECONDS 秒，继续替换"
    break
  fi
  sleep 0.5
  polls=$((polls + 1))
done
REPLACE_FAILED="[更新] 替换失败：无法覆盖 $EXE，已保留或恢复旧版本"
rm -f "$TMP" "$OLD"
cp "$NEW" "$TMP" && chmod 755 "$TMP" || { rm -f "$TMP"; fail "$REPLACE_FAILED"; }
ln "$EXE" "$OLD" 2>/dev/null || cp -p "$EXE" "$OLD" || { rm -f "$TMP" "$OLD"; fail "$REPLACE_FAILED"; }
mv -f "$TMP" "$EXE" || { rm -f "$TMP" "$OLD"; fail "$REPLACE_FAILED"; }
rm -f "$OLD"
cd "$WORKDIR" || fail "[更新] 无法进入工作目录 $WORKDIR，未重启程序"
)SH";

}  // namespace

bool is_script_safe(const std::string& text) { return text.find_first_of("\r\n\"'%!^") == std::string::npos; }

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
    // The order counts: items 1, 2 and 3 are read by index below as NEW, LOG and WORKDIR.
    const std::string values[] = {exe, path_to_utf8(payload), path_to_utf8(log_path), path_to_utf8(working_dir)};
    for (const std::string& value : values) {
        if (!is_script_safe(value)) return {};
    }
    std::string arguments;
    if (!join_script_arguments(plan.arguments, arguments)) return {};
    std::string text = "#!/bin/sh\n";
    text += "EXE=" + quoted(exe) + "\n";
    text += "OLD=" + quoted(exe + ".old") + "\n";
    text += "TMP=" + quoted(exe + ".new") + "\n";
    text += "NEW=" + quoted(values[1]) + "\n";
    text += "LOG=" + quoted(values[2]) + "\n";
    text += "PID=" + quoted(std::to_string(pid)) + "\n";
    // When START ends up empty, the script goes by the pid alone, and a new process that reused it
    // would hold the wait until the limit.
    const std::string start = plan.start_time.empty() ? platform::process_start_time(pid) : plan.start_time;
    if (!is_script_safe(start)) return {};
    text += "START=" + quoted(start) + "\n";
    // Zero or a negative wait becomes 1 second. The body polls twice a second, so 120 allows 240
    // polls and 1 allows 2.
    text += "WAIT_SECONDS=" + quoted(std::to_string(std::max(plan.wait_seconds, 1))) + "\n";
    text += "WORKDIR=" + quoted(values[3]) + "\n";
    text += kScriptBody;
    // exec puts the program in the shell's place under the same pid, so no shell stays behind as
    // its parent.
    text += "exec \"$EXE\"";
    if (!arguments.empty()) text += " " + arguments;
    text += "\n";
    return text;
}

const char* const kApplyScriptName = "apply-update.sh";

bool start_script_detached(const fs::path& script, std::string& error) {
    // The script is an argument of the shell, so its file needs no execute permission.
    return platform::start_detached("/bin/sh", {path_to_utf8(script)}, error);
}

}  // namespace vantri
