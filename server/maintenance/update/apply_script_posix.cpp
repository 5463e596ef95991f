#include "maintenance/update/apply_script_parts.h"

#include "core/text/path_text.h"
#include "platform/process_runner.h"

namespace vantri::apply_script_parts {

namespace {

// The script's fixed part, after the variables.
constexpr const char* kScriptBody = R"SH(note() {
  mkdir -p "${LOG%/*}" 2>/dev/null
  printf '%s\n' "$1" >> "$LOG"
}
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
# The staged program is the one that was checked: a plain file of its size and SHA-256.
# 2: it is not; 3: sha256sum is missing, so it cannot be told.
checked() {
  [ -f "$1" ] && [ ! -L "$1" ] || return 2
  size=$(wc -c < "$1") && [ $size -eq "$SIZE" ] || return 2
  command -v sha256sum >/dev/null 2>&1 || return 3
  set -- $(sha256sum < "$1")
  [ "$1" = "$SHA256" ] || return 2
}
# The program path always names a whole program: the staged one, checked, is renamed over
# it in one step. 1: it could not be; 2 and 3: as checked says. A staged program that is
# not installed goes, when it is a file or a link (the link alone), never a folder.
replace() {
  checked "$NEW" 2>/dev/null && mv -f "$NEW" "$EXE" && return 0
  status=$?
  if [ -L "$NEW" ] || [ -f "$NEW" ]; then rm -f "$NEW"; fi
  return $status
}
if [ -d /proc/self ]; then
  polls=0
  while server_alive 2>/dev/null; do
    if [ "$polls" -ge $((WAIT_SECONDS * 2)) ]; then
      note "[更新] 等待旧进程退出超过 $WAIT_SECONDS 秒，继续替换"
      break
    fi
    sleep 0.5
    polls=$((polls + 1))
  done
  replace
  case $? in
    0) ;;
    2) note "[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本：$NEW" ;;
    3) note "[更新] 缺少 sha256sum，无法校验新程序，未替换程序，已保留旧版本：$NEW" ;;
    *) note "[更新] 替换失败：无法覆盖 $EXE，已保留或恢复旧版本" ;;
  esac
else
  note "[更新] 等待旧进程退出失败，未替换程序"
fi
# Whichever way it went, the program in place starts; it waits for the old server to
# release the data directory.
cd "$WORKDIR" || { note "[更新] 无法进入工作目录 $WORKDIR，未重启程序"; exit 1; }
)SH";

}  // namespace

const char* const kScriptName = "apply-update.sh";
const char* const kUnsafeCharacters = "\r\n\"'%!^";

std::string quoted(const std::string& value) { return "'" + value + "'"; }

std::string script_text(const ScriptValues& values) {
    std::string text = "#!/bin/sh\n";
    text += "EXE=" + quoted(values.exe) + "\n";
    text += "NEW=" + quoted(values.payload) + "\n";
    text += "SIZE=" + quoted(std::to_string(values.payload_size)) + "\n";
    text += "SHA256=" + quoted(values.payload_sha256) + "\n";
    text += "LOG=" + quoted(values.log) + "\n";
    text += "PID=" + quoted(std::to_string(values.pid)) + "\n";
    text += "START=" + quoted(values.start_time) + "\n";
    text += "WAIT_SECONDS=" + quoted(std::to_string(values.wait_seconds)) + "\n";
    text += "WORKDIR=" + quoted(values.working_dir) + "\n";
    text += kScriptBody;
    text += "export " + std::string(kRestartLockWaitVariable) + "=" +
            quoted(std::to_string(kRestartLockWaitSeconds)) + "\n";
    text += "exec \"$EXE\"";
    if (!values.arguments.empty()) text += " " + values.arguments;
    text += "\n";
    return text;
}

bool start_detached(const std::filesystem::path& script, const ScriptValues&, std::string& error,
                    const platform::FileLock* install) {
    return platform::start_detached("/bin/sh", {path_to_utf8(script)}, {}, error, install);
}

}  // namespace vantri::apply_script_parts
