#include "maintenance/restore/restore_ledger_recovery.h"

#include "core/app_error.h"
#include "core/db/connection.h"
#include "core/db/stmt.h"
#include "core/file_error_reason.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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
    Stmt st(conn.get(), R"(SELECT at, entity_no, detail FROM audit_log
                           WHERE entity = 'database' AND entity_id = 0 AND action = 'restore'
                           ORDER BY id DESC;)");
    while (st.step()) {
        if (auto r = audited_restore(st.column_text(0), st.column_text(1), st.column_text(2))) found.push_back(std::move(*r));
    }
    return found;
}

// The page's id of the newest confirmation in the journal of `file` that staged `backup`.
std::string confirmation_staging(const fs::path& file, const std::string& backup) {
    const Connection conn = open_connection(file, OpenMode::read_only);
    if (!table_exists(conn.get(), "request_journal")) return {};
    Stmt st(conn.get(), R"(SELECT request_id, answer FROM request_journal
                           WHERE path = '/api/restore/apply' AND status = 200 AND answer IS NOT NULL
                           ORDER BY created_at DESC, rowid DESC;)");
    while (st.step()) {
        const json answer = json::parse(st.column_text(1), nullptr, false);
        if (!answer.is_object() || answer.value("state", "") != "restarting") continue;
        if (answer.value("file", "") == backup) return st.column_text(0);
        return {};
    }
    return {};
}

}  // namespace

RestoreLedger rebuild_restore_ledger(const fs::path& database, const fs::path& backups_dir) {
    const fs::path dir = backups_dir.empty() ? database.parent_path() / "backups" : backups_dir;
    RestoreLedger ledger;  // newest first until the end
    std::set<std::string> walked;
    fs::path current = database;
    while (ledger.carries.size() < kKeptCarries) {
        std::vector<AuditedRestore> restores;
        try {
            restores = audited_restores(current);
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, "重建恢复记录：无法读取 " + path_to_utf8(current) + " 的审计记录：" + e.what());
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
            if (copy_there && r.source == "网页向导") {
                try {
                    done.client_request_id = confirmation_staging(copy, r.backup);
                } catch (const std::exception& e) {
                    log_message(LogLevel::WARN, "重建恢复记录：无法读取 " + path_to_utf8(copy) + " 的请求日志：" + e.what());
                }
            }
            ledger.restores.push_back(std::move(done));
            if (!r.ok) continue;
            if (copy_there && walked.insert(r.safety_copy).second) {
                ledger.carries.push_back({path_to_utf8(copy), r.backup, r.at});
                replaced = copy;
            }
            break;
        }
        if (!replaced) break;
        current = *replaced;
    }
    std::reverse(ledger.restores.begin(), ledger.restores.end());
    std::reverse(ledger.carries.begin(), ledger.carries.end());
    if (ledger.restores.size() > kKeptRestores) {
        ledger.restores.erase(ledger.restores.begin(),
                              ledger.restores.end() - static_cast<std::ptrdiff_t>(kKeptRestores));
    }
    return ledger;
}

void recover_damaged_restore_ledger(const fs::path& data_dir, const fs::path& database, const fs::path& backups_dir) {
    const FoundRestoreLedger found = find_restore_ledger(data_dir);
    if (!found.damaged) return;
    const RestoreLedger ledger = rebuild_restore_ledger(database, backups_dir);
    std::string error;
    if (!write_restore_ledger(data_dir, ledger, error)) {
        // Also a ledger another program holds open without sharing, which reads as damaged.
        const std::string remedy =
            error.find(kHeldFileReason) != std::string::npos ? "请关闭占用该文件的程序" : "请排除该问题";
        throw AppError("RESTORE_LEDGER_DAMAGED", "恢复记录无法读取或已损坏，且无法重建：" + error +
                                                     "；为免重复恢复或遗漏恢复前的请求日志，程序未继续启动，" + remedy +
                                                     "后重新启动");
    }
    std::string aside;
    if (!found.set_aside.empty()) aside = "（损坏的文件已改名为 " + path_to_utf8(found.set_aside.filename()) + "）";
    log_message(LogLevel::WARN, "恢复记录已损坏" + aside + "，已根据数据库与恢复前备份重建：" +
                                    std::to_string(ledger.restores.size()) + " 次恢复，" +
                                    std::to_string(ledger.carries.size()) + " 份请求日志待带入");
}

}  // namespace vantri
