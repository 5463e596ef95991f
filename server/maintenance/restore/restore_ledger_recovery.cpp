#include "maintenance/restore/restore_ledger_recovery.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/stmt.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "core/state_file.h"
#include "platform/file_sync.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The parts of a restore's audit detail (restore.cpp): "来源: <source>；备份: <backup>；"
// then "schema: v<n>" or "失败原因: <why>", then "；恢复前安全备份: <file or 无（…）>".
constexpr std::string_view kSourceMark = "来源: ";
constexpr std::string_view kBackupMark = "；备份: ";
constexpr std::string_view kFailureMark = "失败原因: ";
constexpr std::string_view kSafetyMark = "；恢复前安全备份: ";
constexpr std::string_view kSafetyPrefix = "pre-restore-";

struct AuditedRestore {
    std::string at;
    std::string backup;
    std::string source;
    bool ok = false;
    std::string error;
    std::string safety_copy;  // a file name in the backups folder; empty when none was made
    std::string confirmation_id;  // the row's request id: the page's id of the confirmation
};

std::optional<AuditedRestore> audited_restore(const std::string& at, const std::string& backup, const std::string& detail) {
    const std::size_t backup_at = detail.find(kBackupMark);
    const std::size_t safety_at = detail.rfind(kSafetyMark);
    if (!detail.starts_with(kSourceMark) || backup_at == std::string::npos || safety_at == std::string::npos ||
        safety_at < backup_at) {
        return std::nullopt;
    }
    AuditedRestore r;
    r.at = at;
    r.backup = backup;
    r.source = detail.substr(kSourceMark.size(), backup_at - kSourceMark.size());
    const std::size_t outcome_at = backup_at + kBackupMark.size() + backup.size() + std::string_view("；").size();
    if (outcome_at > safety_at) return std::nullopt;
    r.ok = std::string_view(detail).substr(outcome_at, safety_at - outcome_at).substr(0, kFailureMark.size()) != kFailureMark;
    if (!r.ok) r.error = detail.substr(outcome_at + kFailureMark.size(), safety_at - outcome_at - kFailureMark.size());
    const std::string safety = detail.substr(safety_at + kSafetyMark.size());
    if (safety.starts_with(kSafetyPrefix)) r.safety_copy = safety;
    return r;
}

// The restores audited in `file`, newest first.
std::vector<AuditedRestore> audited_restores(const fs::path& file) {
    std::vector<AuditedRestore> found;
    const Connection conn = open_connection(file, OpenMode::read_only);
    if (!table_exists(conn.get(), "audit_log")) return found;
    // An audit log older than the request ids keeps none.
    const bool ids = column_exists(conn.get(), "audit_log", "request_id");
    Stmt st(conn.get(), ids ? R"(SELECT at, entity_no, detail, request_id FROM audit_log
                                 WHERE entity = 'database' AND entity_id = 0 AND action = 'restore'
                                 ORDER BY id DESC;)"
                            : R"(SELECT at, entity_no, detail, '' FROM audit_log
                                 WHERE entity = 'database' AND entity_id = 0 AND action = 'restore'
                                 ORDER BY id DESC;)");
    while (st.step()) {
        if (auto r = audited_restore(st.column_text(0), st.column_text(1), st.column_text(2))) {
            r->confirmation_id = st.column_text(3);
            found.push_back(std::move(*r));
        }
    }
    return found;
}

// The newest confirmation in the journal of `file` that staged a restore: the page's id and
// the backup; nothing when it holds none.
struct StagingConfirmation {
    std::string id;
    std::string backup;
};
std::optional<StagingConfirmation> newest_staging(const fs::path& file) {
    const Connection conn = open_connection(file, OpenMode::read_only);
    if (!table_exists(conn.get(), "request_journal")) return std::nullopt;
    Stmt st(conn.get(), R"(SELECT request_id, answer FROM request_journal
                           WHERE path = '/api/restore/apply' AND status = 200 AND answer IS NOT NULL
                           ORDER BY created_at DESC, rowid DESC;)");
    while (st.step()) {
        const json answer = json::parse(st.column_text(1), nullptr, false);
        if (!answer.is_object() || answer.value("state", "") != "restarting") continue;
        return StagingConfirmation{st.column_text(0), answer.value("file", "")};
    }
    return std::nullopt;
}

// The page's id of the confirmation a wizard restore of `r` carried out: its audit row's,
// or (a row written before the rows kept it) the newest confirmation in its safety copy's
// journal when that staged the same backup; empty when neither tells.
std::string confirmation_of(const AuditedRestore& r, const fs::path& copy, bool copy_there) {
    if (!r.confirmation_id.empty() || !copy_there) return r.confirmation_id;
    try {
        const std::optional<StagingConfirmation> staging = newest_staging(copy);
        if (staging && staging->backup == r.backup) return staging->id;
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "重建恢复记录：无法读取 " + path_to_utf8(copy) + " 的请求日志：" + e.what());
    }
    return {};
}

bool is_safety_copy_name(const std::string& name) {
    return name.starts_with(kSafetyPrefix) && name.ends_with(".db");
}

// The safety copies in `dir` that no restore read names, newest first: each made by a
// restore the chain does not reach.
std::vector<std::string> unnamed_safety_copies(const fs::path& dir, const std::set<std::string>& named) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_error;
        const std::string name = path_to_utf8(it->path().filename());
        if (it->is_regular_file(type_error) && is_safety_copy_name(name) && !named.contains(name)) found.push_back(name);
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    return found;
}

// A restore the chain does not reach, known by the safety copy it made: the confirmation
// the copy's journal staged last is one a start took up (perhaps this restore's); what it
// restored is not known.
CarriedOutRestore unplaced_restore(const fs::path& copy) {
    CarriedOutRestore r;
    r.origin = "网页向导";
    r.safety_backup = path_to_utf8(copy.filename());
    r.uncertain = true;
    // Made as the restore began: it began no later than the copy was written.
    r.restored_at = file_modified_text(copy);
    try {
        if (const std::optional<StagingConfirmation> staging = newest_staging(copy)) {
            r.client_request_id = staging->id;
            r.backup = staging->backup;
        }
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "重建恢复记录：无法读取 " + path_to_utf8(copy) + " 的请求日志：" + e.what());
    }
    return r;
}

}  // namespace

RestoreLedger rebuild_restore_ledger(const fs::path& database, const fs::path& backups_dir) {
    const fs::path dir = backups_dir.empty() ? database.parent_path() / "backups" : backups_dir;
    RestoreLedger ledger;  // newest first until the end
    std::set<std::string> named;
    std::set<std::string> walked;
    // Whether the restores before the last one read are out of reach (a database or a
    // safety copy that cannot be read, or is gone), and when the last one read was: they
    // were before it.
    bool cut = false;
    std::string cut_before = now_text();
    fs::path current = database;
    while (ledger.restores.size() < kKeptRestores) {
        std::vector<AuditedRestore> restores;
        try {
            restores = audited_restores(current);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, "重建恢复记录：无法读取 " + path_to_utf8(current) + " 的审计记录：" + e.what());
            cut = true;
            break;
        }
        // A restore that failed left this database as it was: the one before it is read on.
        std::optional<fs::path> replaced;
        for (const AuditedRestore& r : restores) {
            CarriedOutRestore done{{}, {}, r.backup, r.at, r.ok, r.ok ? "" : "RESTORE_FAILED", r.error,
                                   r.source, r.safety_copy};
            const fs::path copy = dir / path_from_utf8(r.safety_copy);
            std::error_code ec;
            const bool copy_there = !r.safety_copy.empty() && fs::is_regular_file(copy, ec);
            if (!r.safety_copy.empty()) named.insert(r.safety_copy);
            if (r.source == "网页向导") {
                done.client_request_id = confirmation_of(r, copy, copy_there);
                done.uncertain = done.client_request_id.empty();
            }
            ledger.restores.push_back(std::move(done));
            if (!r.ok) continue;
            if (r.safety_copy.empty()) break;  // there was no database before it
            if (!copy_there) {
                log_message(LogLevel::WARN, "重建恢复记录：恢复前备份已不在：" + path_to_utf8(copy));
                cut = true;
                cut_before = r.at;
                break;
            }
            if (walked.insert(r.safety_copy).second) {
                if (ledger.carries.size() < kKeptCarries) ledger.carries.push_back({path_to_utf8(copy), r.backup, r.at});
                replaced = copy;
                cut_before = r.at;
            }
            break;
        }
        if (!replaced) break;
        current = *replaced;
    }
    // What the chain did not reach is not taken for nothing: each safety copy it does not
    // name stands for a restore, and a chain cut short for the restores before its end.
    for (const std::string& name : unnamed_safety_copies(dir, named)) {
        ledger.restores.push_back(unplaced_restore(dir / path_from_utf8(name)));
    }
    if (cut) {
        CarriedOutRestore before;
        before.origin = "网页向导";
        before.uncertain = true;
        before.restored_at = cut_before;
        ledger.restores.push_back(before);
    }
    std::reverse(ledger.restores.begin(), ledger.restores.end());
    std::reverse(ledger.carries.begin(), ledger.carries.end());
    keep_restores(ledger.restores);
    return ledger;
}

namespace {

// Whether the database audits a restore: a ledger that knows of none is not the whole
// story. A database that cannot be read tells nothing.
bool database_audits_a_restore(const fs::path& database) {
    try {
        std::error_code ec;
        if (!fs::is_regular_file(database, ec)) return false;
        const Connection conn = open_connection(database, OpenMode::read_only);
        if (!table_exists(conn.get(), "audit_log")) return false;
        Stmt st(conn.get(), R"(SELECT 1 FROM audit_log
                               WHERE entity = 'database' AND entity_id = 0 AND action = 'restore' LIMIT 1;)");
        return st.step();
    } catch (const std::exception&) {
        return false;
    }
}

// How far the ledger file, read as `read`, tells what is known of the restores.
enum class LedgerState { knows, none, damaged, missing, short_of_restores };

LedgerState ledger_state(const SmallFileRead& read, const std::optional<RestoreLedger>& whole, const fs::path& database) {
    if (!read.found) return database_audits_a_restore(database) ? LedgerState::missing : LedgerState::none;
    if (!whole) return LedgerState::damaged;
    if (whole->restores.empty() && database_audits_a_restore(database)) return LedgerState::short_of_restores;
    return LedgerState::knows;
}

// The ledger made again, with the carries `whole` (a ledger short of restores) owes beside
// those of the chain.
RestoreLedger made_again(const fs::path& database, const fs::path& backups_dir, const std::optional<RestoreLedger>& whole) {
    RestoreLedger ledger = rebuild_restore_ledger(database, backups_dir);
    if (!whole) return ledger;
    std::vector<OwedCarry> carries = whole->carries;
    for (const OwedCarry& c : ledger.carries) {
        if (std::ranges::none_of(carries, [&](const OwedCarry& o) { return o.replaced == c.replaced; })) carries.push_back(c);
    }
    if (carries.size() > kKeptCarries) carries.erase(carries.begin(), carries.end() - static_cast<std::ptrdiff_t>(kKeptCarries));
    ledger.carries = std::move(carries);
    return ledger;
}

}  // namespace

KnownRestores known_restores(const fs::path& data_dir, const fs::path& database, const fs::path& backups_dir) {
    const SmallFileRead read = read_small_file(restore_ledger_path(data_dir));
    std::optional<RestoreLedger> whole = read.found ? restore_ledger_in(read) : std::nullopt;
    switch (ledger_state(read, whole, database)) {
        case LedgerState::knows: return {std::move(*whole), false};
        case LedgerState::none: return {};
        default: return {made_again(database, backups_dir, whole), true};
    }
}

void recover_damaged_restore_ledger(const fs::path& data_dir, const fs::path& database, const fs::path& backups_dir) {
    const fs::path file = restore_ledger_path(data_dir);
    const fs::path rebuilt = rebuilt_restore_ledger_path(data_dir);
    const SmallFileRead read = read_small_file(file);
    std::error_code ec;
    const bool rebuilding = fs::symlink_status(rebuilt, ec).type() != fs::file_type::not_found;
    const std::optional<RestoreLedger> whole = read.found ? restore_ledger_in(read) : std::nullopt;
    const LedgerState state = ledger_state(read, whole, database);
    if (state == LedgerState::knows) {
        // A rebuild no longer needed: the ledger was made whole meanwhile.
        if (rebuilding) fs::remove(rebuilt, ec);
        return;
    }
    if (state == LedgerState::none && !rebuilding) return;  // a data folder that has seen no restore
    const auto refuse = [](const std::string& error) {
        // Also a ledger another program holds open without sharing, which reads as damaged.
        const std::string remedy =
            error.find(kHeldFileReason) != std::string::npos ? "请关闭占用该文件的程序" : "请排除该问题";
        throw AppError("RESTORE_LEDGER_DAMAGED", "恢复记录无法读取或已损坏，且无法重建：" + error +
                                                     "；为免重复恢复或遗漏恢复前的请求日志，程序未继续启动，" + remedy +
                                                     "后重新启动");
    };
    // The damaged file stays where the next start looks until the new one is on the disk
    // beside it; then it is set aside and the new one renamed into its place. A start killed
    // in between finds the new one beside an empty place, and puts it there.
    std::optional<RestoreLedger> ledger;
    if (!read.found) ledger = restore_ledger_in(read_small_file(rebuilt));
    if (!ledger) {
        ledger = made_again(database, backups_dir, whole);
        if (std::string error; !write_restore_ledger_file(rebuilt, *ledger, error)) refuse(error);
    }
    std::string found = "恢复记录已损坏";
    if (state == LedgerState::missing && !rebuilding) found = "恢复记录缺失，而数据库记有恢复";
    if (state == LedgerState::short_of_restores) found = "恢复记录未载有数据库所记的恢复";
    if (state == LedgerState::damaged) {
        std::string why_not;
        const fs::path moved = set_aside_damaged_file(file, read, read.read ? "内容不完整" : read.problem, &why_not);
        if (moved.empty()) refuse(why_not);
        found = "恢复记录已损坏（损坏的文件已改名为 " + path_to_utf8(moved.filename()) + "）";
    }
    if (const std::error_code replaced = platform::file_sync().rename_over(rebuilt, file)) {
        refuse("无法替换 " + path_to_utf8(file) + "：" + file_error_reason(replaced));
    }
    log_message(LogLevel::WARN, found + "，已根据数据库与恢复前备份重建：" + std::to_string(ledger->restores.size()) +
                                    " 次恢复，" + std::to_string(ledger->carries.size()) + " 份请求日志待带入");
}

}  // namespace vantri
