/*
 * Turns an update plan into a detached script that replaces the program once the server has ended.
 * The plan's values are resolved first, with defaults filled in and unsafe text refused; both the
 * text-only path and the real start go through that step. The real start then goes from checks to
 * locks, to the staged copy, to the records in the lock files and the script, and last to the
 * caller's commit and the launch. One set of values travels through it all, and its payload path
 * is switched from the source to the staged copy before the script text is made.
 */
#include "maintenance/update/apply_script.h"

#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/sha256.h"
#include "core/text/ascii_text.h"
#include "core/text/path_text.h"
#include "maintenance/update/apply_script_parts.h"
#include "maintenance/update/update_files.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "platform/process_info.h"
#include "platform/program_replace.h"

#include <algorithm>
#include <fstream>

namespace vantri {

namespace fs = std::filesystem;
namespace parts = apply_script_parts;

// The search goes byte by byte, and the bytes of a non-ASCII UTF-8 character are all 0x80 or
// above, so such paths pass; so does an empty string.
bool is_script_safe(const std::string& text) {
    return text.find_first_of(parts::kUnsafeCharacters) == std::string::npos;
}

bool join_script_arguments(const std::vector<std::string>& arguments, std::string& joined) {
    joined.clear();
    for (const std::string& argument : arguments) {
        if (!is_script_safe(argument)) {
            joined.clear();
            return false;
        }
        // An empty argument still adds its quotes ('' on POSIX), so `joined` is empty only before
        // the first argument and no separator is lost: -d and "a b" become '-d' 'a b'.
        if (!joined.empty()) joined += ' ';
        joined += parts::quoted(argument);
    }
    return true;
}

namespace {

// The plan's values resolved; false when one of them is not safe or the program or the
// payload is empty.
bool resolve_values(const ApplyPlan& plan, const fs::path& payload, parts::ScriptValues& values) {
    if (plan.program.empty() || payload.empty()) return false;
    values.pid = plan.pid >= 1 ? plan.pid : static_cast<std::int64_t>(platform::current_process_id());
    // Looked up for the pid chosen just above, so a plan naming another process without a start
    // time gets that process's own.
    values.start_time = plan.start_time.empty() ? platform::process_start_time(values.pid) : plan.start_time;
    // Zero or a negative wait becomes 1, so the script's bound is a positive number.
    values.wait_seconds = std::max(plan.wait_seconds, 1);
    const fs::path working_dir = plan.working_dir.empty() ? plan.program.parent_path() : plan.working_dir;
    values.exe = path_to_utf8(plan.program);
    values.payload = path_to_utf8(payload);
    std::error_code size_error;
    // With a size in the plan the file is not touched and the error stays clear; otherwise a
    // failed file_size returns the largest uintmax_t, which is stored as 0 instead.
    const std::uintmax_t size = plan.payload_size ? *plan.payload_size : fs::file_size(payload, size_error);
    values.payload_size = size_error ? 0 : static_cast<std::uint64_t>(size);
    // Digests are compared as text, here and in the POSIX script, against lower-case output, so
    // upper-case digits in the plan would never match.
    values.payload_sha256 = ascii_lower(plan.payload_sha256);
    if (values.payload_sha256.empty()) {
        // An unreadable payload leaves the digest empty; no real digest equals that, so
        // write_staged_program refuses it.
        const std::optional<Sha256Digest> digest = sha256_of_file(payload);
        if (digest) values.payload_sha256 = sha256_hex(*digest);
    }
    // start_apply_script has already set a log path in the script folder, so this default serves
    // build_apply_script.
    values.log = path_to_utf8(plan.log_path.empty() ? working_dir / "update-apply.log" : plan.log_path);
    values.working_dir = path_to_utf8(working_dir);
    values.powershell = path_to_utf8(plan.powershell);
    // The pid, size and wait are numbers and need no check; the arguments are checked one by one
    // as they are joined.
    for (const std::string* value : {&values.start_time, &values.exe, &values.payload, &values.payload_sha256,
                                     &values.log, &values.working_dir, &values.powershell}) {
        if (!is_script_safe(*value)) return false;
    }
    return join_script_arguments(plan.arguments, values.arguments);
}

// Writes the payload to the staged program's new name beside the program, holds it with
// the installation's lock against other writers (Windows; the POSIX script hashes it again
// before its rename) and only then reads back what it wrote: what the script renames is
// the checked program. False with UPDATE_SHA256_MISMATCH or UPDATE_APPLY_FAILED in `r`,
// nothing left behind.
bool write_staged_program(const fs::path& payload, const fs::path& staged, const parts::ScriptValues& values,
                          platform::FileLock& install, PackageResult& r) {
    std::error_code ec;
    fs::copy_file(payload, staged, ec);
    if (!ec) {
        // The mode becomes 0755 whatever the payload had, since the script must be able to execute
        // the file.
        fs::permissions(staged,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ec);
    }
    if (ec) {
        fs::remove(staged, ec);
        r.fail("UPDATE_APPLY_FAILED", "无法在程序旁写入新程序：" + values.payload);
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return false;
    }
    if (!install.hold_unwritable(staged)) {
        r.fail("UPDATE_APPLY_FAILED", "无法锁住程序旁的新程序以防改写，未安装：" + values.payload + "：" +
                                          file_error_reason(install.error()));
        fs::remove(staged, ec);
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return false;
    }
    // The digest is taken from the staged copy, not the payload, so a fault in the copying shows
    // as well.
    const std::optional<Sha256Digest> digest = sha256_of_file(staged);
    const std::uintmax_t size = fs::file_size(staged, ec);
    // The digest is tested before it is dereferenced. A copy of 900 bytes against a checked size
    // of 1000 is refused on its size alone.
    if (ec || !digest || size != values.payload_size || sha256_hex(*digest) != values.payload_sha256) {
        fs::remove(staged, ec);
        r.fail("UPDATE_SHA256_MISMATCH", "新程序与校验时不一致（被截断或改写），未安装：" + path_to_utf8(payload));
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return false;
    }
    return true;
}

// Takes one of the installation's locks; false, with UPDATE_INSTALL_BUSY ("<busy>（<lock>
// 被占用），请等待其完成后再试") or UPDATE_APPLY_UNSUPPORTED ("<unusable>，无法自动更新：<lock>：
// <cause>") in `r`, when it cannot.
bool take_install_lock(platform::FileLock& lock, const fs::path& lock_path, const std::string& busy,
                       const std::string& unusable, PackageResult& r) {
    // Only an acquired lock returns from inside the switch; the other two results fill `r` and
    // meet at the shared log line below it.
    switch (lock.try_lock_unlinked(lock_path)) {
    case platform::FileLock::Result::acquired:
        return true;
    case platform::FileLock::Result::busy:
        r.fail("UPDATE_INSTALL_BUSY", busy + "（" + path_to_utf8(lock_path) + " 被占用），请等待其完成后再试");
        break;
    case platform::FileLock::Result::failed: {
        // Windows tells a folder in the lock's place only as a denied access.
        std::error_code type_error;
        // symlink_status does not follow a link, so only a real folder counts here; if the query
        // fails, the type is not a directory and the lock's own error is reported.
        const bool folder = fs::symlink_status(lock_path, type_error).type() == fs::file_type::directory;
        r.fail("UPDATE_APPLY_UNSUPPORTED",
               unusable + "，无法自动更新：" + path_to_utf8(lock_path) + "：" +
                   file_error_reason(folder ? std::make_error_code(std::errc::is_a_directory) : lock.error()));
        break;
    }
    }
    log_message(LogLevel::WARN, "更新未开始：" + r.message);
    return false;
}

}  // namespace

// Takes no lock and writes nothing, but reads the payload when the plan lacks its size or digest.
std::string build_apply_script(const ApplyPlan& plan, const fs::path& payload) {
    parts::ScriptValues values;
    return resolve_values(plan, payload, values) ? parts::script_text(values) : std::string();
}

PackageResult start_apply_script(const fs::path& payload, ApplyPlan plan, const fs::path& script_dir,
                                 const ApplyCommit& commit) {
    PackageResult r;
    r.path = payload;
    r.mode = "replace";
    // Set before the values are resolved, so the script and the install record below name the same
    // log file. `plan` is a copy, so the caller's stays as it was.
    if (plan.log_path.empty()) plan.log_path = script_dir / "update-apply.log";
    parts::ScriptValues values;
    if (!resolve_values(plan, payload, values)) {
        r.fail("UPDATE_APPLY_UNSUPPORTED", "无法生成替换脚本：程序路径或启动参数包含不支持的字符");
        log_message(LogLevel::WARN, "更新替换脚本生成失败：" + r.message);
        return r;
    }
    // The program's folder renamed or moved while the server runs: its old path names no
    // program, and whatever it says of the folder would be about one that is gone.
    if (plan.program_identity != platform::FileIdentity{} &&
        platform::file_identity(plan.program) == platform::FileIdentity{}) {
        r.fail("UPDATE_PROGRAM_REPLACED", "程序已不在启动时的位置：" + values.exe +
                                              "（所在目录已被改名或移走），请从程序现在的位置重新启动本服务后再安装更新");
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return r;
    }
    // Asked before the lock is taken, because the lock file stands in the same folder: an
    // unwritable folder is then reported as such and not as an unusable lock file.
    switch (platform::check_program_replaceable(plan.program)) {
    case platform::ProgramReplace::possible:
        break;
    case platform::ProgramReplace::folder_not_writable:
        r.fail("UPDATE_APPLY_UNSUPPORTED", "程序所在目录不可写，无法自动更新：" + path_to_utf8(plan.program.parent_path()));
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return r;
    case platform::ProgramReplace::file_not_renamable:
        r.fail("UPDATE_APPLY_UNSUPPORTED", "程序文件无法改名，无法自动更新：" + values.exe);
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return r;
    }
    // Held from here until the restarted program holds its data folder (update_files.h).
    platform::FileLock install;
    const fs::path lock_path = update_lock_path(plan.program);
    if (!take_install_lock(install, lock_path, "同一程序正在安装另一个更新", "程序旁的更新锁文件无法使用", r)) return r;
    // Compared under the lock, when no other installation can be changing the file. If two servers
    // run one program and the first has updated it, the second gets the lock later, finds another
    // identity here and is refused.
    if (plan.program_identity != platform::FileIdentity{} &&
        platform::file_identity(plan.program) != plan.program_identity) {
        const std::optional<InstallRecord> record = read_install_record(lock_path);
        // The version is named only when the record says that its installation reached this
        // program; otherwise the message does without it.
        const bool known = record && install_went_in(*record, plan.program) && !record->version.empty();
        r.fail("UPDATE_PROGRAM_REPLACED", (known ? "程序文件已被更新为 " + record->version : std::string("程序文件已被替换")) +
                                              "，请重新启动本服务以运行新版本");
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return r;
    }
    // Declared outside the condition so that it lives until the script has started. Without a data
    // folder it is never held, which the steps below test with held().
    platform::FileLock data_install;
    const fs::path data_lock_path = data_install_lock_path(plan.data_dir);
    if (!plan.data_dir.empty() &&
        !take_install_lock(data_install, data_lock_path, "本数据目录正在安装另一个更新", "数据目录中的更新锁文件无法使用", r)) {
        return r;
    }
    const fs::path staged = new_staged_program_path(plan.program);
    const fs::path source = payload;
    // The script must rename the staged copy, so its path replaces the source's; it is a new value
    // and is checked again. The size and digest stay those of the source, for the copy to be
    // compared with.
    values.payload = path_to_utf8(staged);
    if (!is_script_safe(values.payload)) {
        r.fail("UPDATE_APPLY_UNSUPPORTED", "无法生成替换脚本：程序路径或启动参数包含不支持的字符");
        log_message(LogLevel::WARN, "更新替换脚本生成失败：" + r.message);
        return r;
    }
    const std::string text = parts::script_text(values);
    std::error_code ec;
    fs::create_directories(script_dir, ec);
    if (ec) return r.fail("UPDATE_APPLY_FAILED", "无法创建替换目录：" + ec.message());
    if (!write_staged_program(source, staged, values, install, r)) return r;
    const fs::path script = script_dir / parts::kScriptName;
    // Nothing is started unless the caller commits; what was written for the script goes.
    const auto unstarted = [&] {
        // This also runs before the script exists, when a lock file cannot be written. Removing a
        // missing file is no error, and other removal errors are dropped so that the first cause
        // is the one reported.
        std::error_code remove_error;
        fs::remove(script, remove_error);
        fs::remove(staged, remove_error);
    };
    // Built after the staged file is written, as its identity can be read only then.
    const InstallRecord record{plan.version, plan.data_dir, staged, platform::file_identity(staged), plan.log_path};
    const std::string record_text = install_record_text(record);
    // Both lock files get the same record, through the locks already held. With no data folder the
    // second round is skipped.
    for (const auto& [lock, path] : {std::pair{&install, &lock_path}, std::pair{&data_install, &data_lock_path}}) {
        if (!lock->held() || lock->replace_contents(record_text)) continue;
        unstarted();
        r.fail("UPDATE_APPLY_FAILED",
               "无法写入更新锁文件，未安装：" + path_to_utf8(*path) + "：" + file_error_reason(lock->error()));
        log_message(LogLevel::WARN, "更新未开始：" + r.message);
        return r;
    }
    std::vector<const platform::FileLock*> locks = {&install};
    if (data_install.held()) locks.push_back(&data_install);
    {
        // Binary mode keeps the line ends as the text has them; on Windows text mode would turn
        // its CR LF into CR CR LF.
        std::ofstream out(script, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        // Tested after close(), because buffered bytes may fail to reach the disk only then.
        if (!out) {
            unstarted();
            return r.fail("UPDATE_APPLY_FAILED", "无法写入替换脚本：" + path_to_utf8(script));
        }
    }
    // An empty `commit` counts as consent. It runs after every write that can fail, so only the
    // launch itself can still go wrong after it.
    if (commit && !commit(r)) {
        unstarted();
        return r;
    }
    std::string error;
    if (!parts::start_detached(script, values, error, locks)) {
        unstarted();
        r.fail("UPDATE_APPLY_FAILED", "无法启动替换脚本：" + error);
        log_message(LogLevel::WARN, "更新替换脚本启动失败：" + r.message);
        return r;
    }
    // Success means the script was started, not that the program was replaced: the script still
    // waits for the server's process to end.
    r.ok = true;
    r.message = "已准备替换：服务将退出，随后自动替换程序并重启";
    log_message(LogLevel::INFO, "更新：替换脚本已启动 " + path_to_utf8(script));
    return r;
}

}  // namespace vantri
