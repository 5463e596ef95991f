// The replacement script, written beside the unpacked update and started detached; it
// waits until the server's process has ended, puts the new program in the old one's
// place (keeping the old one when that fails, with one line appended to the log file),
// and starts the program again with the same arguments in the same working directory.
// Every value is quoted; a value holding a character the script cannot carry safely
// refuses the plan.
// Before it starts the script, the server takes the installation's lock beside the
// program and writes the checked program beside the old one under a name of its own
// (update_files.h), holding it with the lock against other writers (on Windows; see
// FileLock::hold_unwritable) before it reads back what it wrote; the script holds the lock
// and that hold from then on and hands them to the program it starts, so no start, no
// other installation and no other writer touches these files meanwhile. The script
// puts that file over the program in one step, so the program's path names the old
// program or the new one at every instant.
// - POSIX: "apply-update.sh", run by /bin/sh. It knows the server by pid and start time
//   (a new process that reuses the pid does not hold it; after `wait_seconds` it logs
//   that and goes on), opens the staged program once and from then on works on that open
//   file: a plain file of this user's, not reached through a link, of the checked size and
//   SHA-256 (without sha256sum it refuses), which it links over the program in one step
//   ("ln -fLT /proc/<pid>/fd/<n>"). Whatever takes the staged name meanwhile, the file put
//   over the program is the checked one, or none. Values stand in single quotes. When it
//   cannot wait or replace, it logs why and starts the program in place all the same; when
//   the program's path names another file right after the link, it starts nothing.
// - Windows: "apply-update.cmd", ASCII with CR LF line ends, run by cmd.exe in a console
//   of its own without a window. Every value (paths, the quoted restart arguments, the
//   log lines) reaches it as a variable of its UTF-16 environment, so no code page
//   touches it and the interpreter never parses it: the script reads them inside double
//   quotes or through delayed expansion. PowerShell waits, looking every 500 ms, until no
//   process has the pid and creation time, at most `wait_seconds` (then the log line and
//   the replacement go on); the script checks the size of the staged program, which no
//   program could open for writing since the server read it back, and moves it over the
//   program ("move /y", which replaces the target). The hold shares deleting, which the
//   move needs, so a file of the checked size renamed into the staged name is not told
//   apart. After a failed wait or replacement the line is logged and the program in
//   place is started all the same, so the server comes back either way.
// A script killed at any step leaves the old or the new program whole at its path, at
// most with the staged program beside it; the next start removes that once the lock is
// free (update_files.h).
#pragma once

#include "maintenance/update/package_download.h"
#include "platform/file_identity.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantri {

// In the restarted program's environment: the seconds it waits for the data directory
// while the old server is still ending (a backup under way, a long checkpoint), instead of
// leaving as a second instance; the script's own wait may have passed its bound or failed.
inline constexpr const char* kRestartLockWaitVariable = "VANTRI_APPLY_LOCK_WAIT_SECONDS";
inline constexpr int kRestartLockWaitSeconds = 600;

struct ApplyPlan {
    std::filesystem::path program;
    std::vector<std::string> arguments;
    std::filesystem::path working_dir;  // empty: the program's folder
    std::filesystem::path log_path;     // empty: "update-apply.log" in the script folder
    std::int64_t pid = 0;               // below 1: this process
    std::string start_time;             // the process's identity with pid; empty: its start time now
    int wait_seconds = 120;             // the longest wait for the process to end
    std::filesystem::path powershell;   // Windows: the program that waits; empty: the system's
                                        // Windows PowerShell
    // The payload as it was checked; unset or empty: as it is when the script is made.
    // build_apply_script takes the payload for the staged program the script renames.
    std::optional<std::uint64_t> payload_size;
    std::string payload_sha256;
    // For the record in the installation's lock file (update_files.h).
    std::string version;
    std::filesystem::path data_dir;
    // The program file this server runs, as it was at its start; when set and the file at
    // `program` is another one now (another server's installation replaced it), the
    // installation is refused.
    platform::FileIdentity program_identity;
};

// False for carriage return, line feed, the double quote, "%" and "!", and on POSIX the
// single quote and "^".
bool is_script_safe(const std::string& text);

// Each argument quoted (single quotes on POSIX; on Windows double quotes with the C run
// time's backslash rule), separated by one space; false (and empty) when one is not
// is_script_safe.
bool join_script_arguments(const std::vector<std::string>& arguments, std::string& joined);

// The script text, or empty when a path or argument is not safe or the program or the
// payload is empty.
std::string build_apply_script(const ApplyPlan& plan, const std::filesystem::path& payload);

// The step of the caller that makes the installation final, run once the script is
// written and just before it starts: false, with the refusal in the result, starts
// nothing (the script and the new program written for it are removed).
using ApplyCommit = std::function<bool(PackageResult&)>;

// Checks that the program can be replaced (its folder takes new files, the program file
// may be renamed), takes the installation's locks (beside the program and, with the plan's
// `data_dir`, in the data folder), writes the checked program beside the
// old one (UPDATE_SHA256_MISMATCH when the payload is no longer the checked one) and the
// script into `script_dir`, runs `commit` and starts the script, which then holds the lock.
// UPDATE_APPLY_UNSUPPORTED "无法生成替换脚本：程序路径或启动参数包含不支持的字符" or
// "程序所在目录不可写，无法自动更新：<folder>" or "程序文件无法改名，无法自动更新：<program>"
// or "程序旁的更新锁文件无法使用，无法自动更新：<lock>：<cause>" (in the data folder:
// "数据目录中的更新锁文件无法使用，…"), UPDATE_INSTALL_BUSY while another installation of the
// program (or of the data folder) is under way (nothing written, the server keeps
// running), UPDATE_PROGRAM_REPLACED "程序文件已被更新为 <version>，请重新启动本服务以运行新版本"
// (without a record of the version: "程序文件已被替换，…") once another installation has
// replaced the program this server runs, or "程序已不在启动时的位置：<program>（所在目录已被改名或
// 移走），请从程序现在的位置重新启动本服务后再安装更新" once no file is left at its path, or
// UPDATE_APPLY_FAILED; on success the message
// says the server will restart.
PackageResult start_apply_script(const std::filesystem::path& payload, ApplyPlan plan,
                                 const std::filesystem::path& script_dir, const ApplyCommit& commit = {});

}  // namespace vantri
