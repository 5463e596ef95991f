/*
 * Looks for the restore a confirmation led to in two places, first the ledger the caller passes
 * in, then the request journal of the database file. The two public searches match ledger entries
 * differently but share taken_up_by_a_start as their fallback. An answer from there carries
 * told_by_journal, by which unplaced_restore_words picks its wording.
 */
#include "maintenance/restore/confirmation_reading.h"

#include "core/db/connection.h"
#include "core/db/stmt.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/restore/restore_ledger_recovery.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string_view>

namespace vantri {

namespace fs = std::filesystem;

namespace {

// A confirmation staged in a database a restore has replaced since, as the journal of
// `database` keeps it (journal_carry.h): the backup it staged and when its database was
// restored over.
std::optional<CarriedOutRestore> taken_up_by_a_start(const fs::path& database, const std::string& client_request_id) {
    // Any failure in here, also a JSON field of the wrong type, ends as "nothing found", so
    // callers cannot tell an unreadable database from one without the row.
    try {
        std::error_code ec;
        if (!fs::is_regular_file(database, ec)) return std::nullopt;
        const Connection conn = open_connection(database, OpenMode::read_only);
        if (!table_exists(conn.get(), "request_journal") || !column_exists(conn.get(), "request_journal", "undone_at")) {
            return std::nullopt;
        }
        // undone_at set while undone_backup is NULL is the mark mark_confirmation_taken_up leaves
        // on a confirmation; a row with both set is another request's undone write.
        Stmt st(conn.get(), R"(SELECT answer, undone_at FROM request_journal
                               WHERE request_id = ? AND path = '/api/restore/apply' AND status = 200
                                 AND undone_backup IS NULL AND undone_at IS NOT NULL AND answer IS NOT NULL;)");
        st.bind_text(1, client_request_id);
        if (!st.step()) return std::nullopt;
        const nlohmann::json answer = nlohmann::json::parse(st.column_text(0), nullptr, false);
        // is_object comes first because value() throws on anything else, discarded text included.
        if (!answer.is_object() || answer.value("state", "") != "restarting") return std::nullopt;
        CarriedOutRestore r;
        r.client_request_id = client_request_id;
        r.backup = answer.value("file", "");
        r.restored_at = st.column_text(1);
        r.origin = "网页向导";
        r.uncertain = true;
        r.told_by_journal = true;
        return r;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

RestoreLedger RestoreFiles::known() const { return known_restores(data_dir, database, backups_dir).ledger; }

std::optional<CarriedOutRestore> carried_out_confirmation(const RestoreLedger& known, const fs::path& database,
                                                          const std::string& client_request_id) {
    if (client_request_id.empty()) return std::nullopt;
    if (auto kept = find_carried_out_confirmation(known, client_request_id)) return kept;
    return taken_up_by_a_start(database, client_request_id);
}

std::optional<CarriedOutRestore> carried_out_request(const RestoreLedger& known, const fs::path& database,
                                                     const RestoreRequest& request) {
    // Walked from the back, so the last matching entry in the list wins.
    for (auto r = known.restores.rbegin(); r != known.restores.rend(); ++r) {
        // Empty ids are kept out of the comparison: a rebuilt entry has no request id and would
        // otherwise equal a request that has none either.
        const bool same = (!request.id.empty() && r->request_id == request.id) ||
                          (!request.client_request_id.empty() && r->client_request_id == request.client_request_id);
        // A failed or unplaced attempt the ledger's rebuild found may be the request's own,
        // which kept it staged (the ledger refused it, a stop cut it short): not one carried out.
        const bool own_attempt = r->request_id.empty() && !r->ok;
        // An entry with no request id and `ok` false is passed over even when the confirmation's
        // id matches, and the search goes on to earlier ones; with `ok` true it is returned.
        if (same && !own_attempt) return *r;
    }
    if (request.client_request_id.empty()) return std::nullopt;
    return taken_up_by_a_start(database, request.client_request_id);
}

std::string unplaced_restore_words(const CarriedOutRestore& r) {
    if (r.told_by_journal) {
        return "该确认所在的数据库已于 " + r.restored_at + " 被恢复覆盖，此前的启动已处理了它，而恢复记录与恢复前备份已无从查证";
    }
    std::string restore = "一次恢复";
    // The time is told only along with a backup name: b.db with time T gives （备份 b.db，T）, b.db
    // alone gives （备份 b.db）, and without a name the whole parenthesis is left out.
    if (!r.backup.empty()) restore += "（备份 " + r.backup + (r.restored_at.empty() ? "" : "，" + r.restored_at) + "）";
    return "恢复记录曾损坏，重建时" + restore + "无法确定由哪次确认执行";
}

}  // namespace vantri
