/*
 * Makes the POSIX script as one text and has /bin/sh run it detached. The text is a block of
 * quoted variables, then a fixed body that waits, checks, links and logs, then the lines that
 * start the program with its arguments. The values reach the shell only through that text, so the
 * quoting here relies on the shared code having refused unsafe characters first.
 */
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
# The staged program is read and installed through one descriptor (8), opened once, so
# what is installed is the file whose bytes were checked, whatever is put under its name
# meanwhile: a plain file of this user's, not reached through a link, of the checked size
# and SHA-256. 2: it is not; 3: sha256sum is missing, so it cannot be told.
HELD="/proc/$$/fd/8"
checked() {
  [ ! -L "$NEW" ] || return 2
  { command exec 8< "$NEW"; } 2>/dev/null || return 2
  [ ! -L "$NEW" ] && [ -f "$HELD" ] && [ -O "$HELD" ] || return 2
  size=$(wc -c < "$HELD") && [ $size -eq "$SIZE" ] || return 2
  command -v sha256sum >/dev/null 2>&1 || return 3
  set -- $(sha256sum < "$HELD")
  [ "$1" = "$SHA256" ] || return 2
}
# The program path always names a whole program: the checked file itself, through the
# descriptor, is linked over it in one step (ln links it to a new name and renames that
# over the program), so no file put under the staged name and no link is ever installed.
# 1: it could not be; 2 and 3: as checked says (2 also when the staged name was taken
# from the checked file, which can then no longer be linked); 4: the program path names
# another file right after, so what is there is not the checked program. The staged name
# goes when it still names the checked file, or is a link (the link alone); a file
# someone else put there stays. REASON: what ln said when it failed.
replace() {
  REASON=
  checked 2>/dev/null && REASON=$(ln -fLT "$HELD" "$EXE" 2>&1)
  status=$?
  if [ $status -eq 1 ] && ! [ "$NEW" -ef "$HELD" ]; then status=2; fi
  if [ -L "$NEW" ] || { [ -f "$NEW" ] && [ "$NEW" -ef "$HELD" ]; }; then rm -f "$NEW"; fi
  if [ $status -eq 0 ] && { [ -L "$EXE" ] || ! [ "$EXE" -ef "$HELD" ]; }; then status=4; fi
  exec 8<&-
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
    4) note "[更新] 替换后程序位置上的不是校验过的新程序，未启动：$EXE"; exit 1 ;;
    *) note "[更新] 替换失败：无法覆盖 $EXE${REASON:+：$REASON}，已保留或恢复旧版本" ;;
  esac
else
  note "[更新] 等待旧进程退出失败，未替换程序"
fi
# Whichever way it went, the program in place starts; it waits for the old server to
# release the data directory.
cd "$WORKDIR" || { note "[更新] 无法进入工作目录 $WORKDIR，未重启程序"; exit 1; }
)SH";

}  // namespace

// The header's extern declarations give these two constants external linkage; a const at namespace
// scope would otherwise be visible in this source alone.
const char* const kScriptName = "apply-update.sh";
// Between single quotes the shell takes every character literally except the single quote, so
// quoted() depends on that one staying in this set.
const char* const kUnsafeCharacters = "\r\n\"'%!^";

// Nothing is escaped, so the value must have passed is_script_safe: it's would close its quote
// early. Spaces and "$" are kept as they are, and an empty value becomes '', still a word of its
// own.
std::string quoted(const std::string& value) { return "'" + value + "'"; }

std::string script_text(const ScriptValues& values) {
    std::string text = "#!/bin/sh\n";
    // The assignments come before the body, which uses them as soon as it runs.
    text += "EXE=" + quoted(values.exe) + "\n";
    text += "NEW=" + quoted(values.payload) + "\n";
    text += "SIZE=" + quoted(std::to_string(values.payload_size)) + "\n";
    text += "SHA256=" + quoted(values.payload_sha256) + "\n";
    text += "LOG=" + quoted(values.log) + "\n";
    text += "PID=" + quoted(std::to_string(values.pid)) + "\n";
    // When this is empty, server_alive goes by the pid alone.
    text += "START=" + quoted(values.start_time) + "\n";
    // The body polls every half second and doubles this number: 120 seconds are 240 polls.
    text += "WAIT_SECONDS=" + quoted(std::to_string(values.wait_seconds)) + "\n";
    text += "WORKDIR=" + quoted(values.working_dir) + "\n";
    text += kScriptBody;
    // Exported after the body, so the commands run there do not see it, and before exec, so that
    // the program inherits it.
    text += "export " + std::string(kRestartLockWaitVariable) + "=" +
            quoted(std::to_string(kRestartLockWaitSeconds)) + "\n";
    // exec puts the program in the shell's own process, so inherited descriptors, the locks among
    // them, pass to it and no shell stays behind. The double quotes keep a path with spaces one
    // word.
    text += "exec \"$EXE\"";
    // The arguments are already quoted one by one; quoting them again would break them up. With
    // two of them the line reads exec "$EXE" '--port' '8080'.
    if (!values.arguments.empty()) text += " " + values.arguments;
    text += "\n";
    return text;
}

// The values are unused because the script's text already holds them, and no environment changes
// are passed. The file is given to /bin/sh as an argument, so it needs no execute permission.
bool start_detached(const std::filesystem::path& script, const ScriptValues&, std::string& error,
                    const std::vector<const platform::FileLock*>& install) {
    return platform::start_detached("/bin/sh", {path_to_utf8(script)}, {}, error, install);
}

}  // namespace vantri::apply_script_parts
