/*
 * Takes a partner merge back from the log row it left, and tells beforehand whether that is still
 * possible. The question and the undo share one blocker, which compares the log row with the
 * present partner rows and with ledger and settlement rows added since the merge. The undo then
 * releases the sources, recomputes the target's roles, closes the log row and writes the audit
 * row, in that order and in one Db::write.
 */
#include "exchange/partner_merge_undo.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/text/time_text.h"
#include "reports/partner_lookup.h"

#include <cerrno>
#include <cstdlib>

namespace vantri {

namespace {

// read_merge_log_row reads these columns by position, so a column added or moved here needs the
// same change there. The text ends in a space because callers append ORDER BY or WHERE directly.
constexpr char kLogColumns[] =
    "SELECT id, target_partner_id, target_code, target_name, target_is_customer, target_is_supplier, "
    "target_snapshot, source_ids, sources_snapshot, moved_maps, source_keys, ledger_mark, settlement_mark, actor, "
    "created_at, can_undo, undo_reason, undone_at, undone_by FROM partner_merge_log ";

PartnerMergeLogRow read_merge_log_row(const Stmt& st) {
    PartnerMergeLogRow r;
    r.id = st.column_int(0);
    r.target_partner_id = st.column_int(1);
    r.target_code = st.column_text(2);
    r.target_name = st.column_text(3);
    r.target_is_customer = st.column_int(4);
    r.target_is_supplier = st.column_int(5);
    r.target_snapshot = st.column_text(6);
    r.source_ids = st.column_text(7);
    r.sources_snapshot = st.column_text(8);
    r.moved_maps = st.column_text(9);
    r.source_keys = st.column_text(10);
    r.ledger_mark = st.column_int(11);
    r.settlement_mark = st.column_int(12);
    r.actor = st.column_text(13);
    r.created_at = st.column_text(14);
    r.can_undo = st.column_int(15) != 0;
    r.undo_reason = st.column_text(16);
    r.undone_at = st.column_text(17);
    r.undone_by = st.column_text(18);
    return r;
}

// The roles the target keeps after the undo: those it had before this merge, and those
// of every partner still merged into it by other merges.
std::pair<std::int64_t, std::int64_t> roles_after_undo(sqlite3* conn, const PartnerMergeLogRow& row) {
    // Starts from the logged roles, since the target's present ones already include those of the
    // sources. A customer-only target (1, 0) that absorbed a supplier returns to (1, 0), or to (1,
    // 1) while another supplier is still merged into it.
    std::int64_t is_customer = row.target_is_customer != 0 ? 1 : 0;
    std::int64_t is_supplier = row.target_is_supplier != 0 ? 1 : 0;
    Stmt st(conn, "SELECT is_customer, is_supplier FROM partner WHERE merged_into = ?;");
    st.bind_int(1, row.target_partner_id);
    while (st.step()) {
        if (st.column_int(0) != 0) is_customer = 1;
        if (st.column_int(1) != 0) is_supplier = 1;
    }
    return {is_customer, is_supplier};
}

}  // namespace

std::vector<PartnerMergeLogRow> partner_merge_logs(const Db& db, int limit) {
    std::vector<PartnerMergeLogRow> rows;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, std::string(kLogColumns) + "ORDER BY id DESC LIMIT ?;");
        st.bind_int(1, limit <= 0 ? 50 : limit);
        while (st.step()) rows.push_back(read_merge_log_row(st));
    });
    return rows;
}

std::string partner_merge_undo_blocker(const Db& db, std::int64_t log_id) {
    std::string blocker;
    db.read([&](sqlite3* conn) {
        PartnerMergeLogRow row;
        blocker = load_merge_log(conn, log_id, row) ? merge_undo_blocker_for(conn, row) : "合并日志不存在";
    });
    return blocker;
}

PartnerMergeOutcome partner_merge_undo(Db& db, std::int64_t log_id, std::string_view actor) {
    PartnerMergeOutcome outcome;
    db.write([&](sqlite3* conn) {
        PartnerMergeLogRow row;
        if (!load_merge_log(conn, log_id, row)) throw AppError("NOT_FOUND", "合并日志不存在");
        if (std::string blocker = merge_undo_blocker_for(conn, row); !blocker.empty()) {
            throw AppError("MERGE_UNDO_BLOCKED", std::move(blocker));
        }
        const std::string now = now_text();
        const std::vector<std::int64_t> ids = parse_id_list(row.source_ids);
        for (const std::int64_t id : ids) {
            Stmt st(conn, R"sql(UPDATE partner SET merged_into = 0, updated_at = ?, updated_by = ?
                                WHERE id = ? AND merged_into = ?;)sql");
            st.bind_text(1, now).bind_text(2, actor).bind_int(3, id).bind_int(4, row.target_partner_id).run();
        }
        // Must follow the release above: a source still pointing at the target would hand its
        // roles back to it.
        const auto [is_customer, is_supplier] = roles_after_undo(conn, row);
        Stmt roles(conn, "UPDATE partner SET is_customer = ?, is_supplier = ?, updated_at = ?, updated_by = ? WHERE id = ?;");
        roles.bind_int(1, is_customer).bind_int(2, is_supplier).bind_text(3, now).bind_text(4, actor);
        roles.bind_int(5, row.target_partner_id).run();
        // The filled undone_at is what makes the blocker refuse a second undo; it does not read
        // can_undo.
        Stmt log(conn, R"sql(UPDATE partner_merge_log SET can_undo = 0, undo_reason = ?, undone_at = ?, undone_by = ?
                             WHERE id = ?;)sql");
        log.bind_text(1, "已撤销").bind_text(2, now).bind_text(3, actor).bind_int(4, row.id).run();
        insert_audit_row(conn, actor, "partner_merge_undo", "partner", row.target_partner_id, row.target_code,
                         merge_audit_detail(row.id, row.target_partner_id, ids));
        outcome = {row.id, row.target_partner_id, row.target_code, row.target_name, ids};
    });
    return outcome;
}

bool load_merge_log(sqlite3* conn, std::int64_t id, PartnerMergeLogRow& out) {
    Stmt st(conn, std::string(kLogColumns) + "WHERE id = ?;");
    st.bind_int(1, id);
    if (!st.step()) return false;
    out = read_merge_log_row(st);
    return true;
}

std::string merge_undo_blocker_for(sqlite3* conn, const PartnerMergeLogRow& row) {
    if (!row.undone_at.empty()) return "该合并已于 " + row.undone_at + " 撤销，不能重复撤销";
    PartnerRow target;
    if (!load_partner(conn, row.target_partner_id, target) || target.is_deleted == 1) {
        return "保留档案已不存在，无法完整还原";
    }
    // Chained merges come apart newest first: after 5 went into 7 and 7 into 9, undoing the first
    // is refused until the second is undone.
    if (target.merged_into != 0) return "保留档案已被后续合并到其他单位，请先撤销后续合并";
    const std::vector<std::int64_t> ids = parse_id_list(row.source_ids);
    if (ids.empty()) return "合并日志缺少被合并档案，无法撤销";
    for (const std::int64_t id : ids) {
        PartnerRow source;
        if (!load_partner(conn, id, source) || source.is_deleted == 1) {
            return "被合并档案 #" + std::to_string(id) + " 已不存在，无法完整还原";
        }
        // One source released or pointed elsewhere since blocks the whole undo, so a merge is not
        // taken back in part.
        if (source.merged_into != row.target_partner_id) {
            return "被合并档案 #" + std::to_string(id) + " 的合并状态已变化，请先处理后续合并";
        }
    }
    const std::vector<std::string> keys = parse_quoted_strings(row.source_keys);
    if (keys.empty()) return "";
    // The marks are id boundaries: with ledger_mark 100, entry 101 under a source key blocks the
    // undo and entry 100 does not. Status is not looked at, so a voided entry counts too.
    const std::int64_t ledger = count_rows_after(conn, "ar_ap_entry", row.ledger_mark, keys);
    const std::int64_t settlements = count_rows_after(conn, "settlement", row.settlement_mark, keys);
    if (ledger == 0 && settlements == 0) return "";
    return "合并后已有新业务写入被合并单位（台账 " + std::to_string(ledger) + " 条、收付款 " +
           std::to_string(settlements) + " 条），撤销会割裂新单据";
}

std::int64_t count_rows_after(sqlite3* conn, std::string_view table, std::int64_t mark,
                              const std::vector<std::string>& keys) {
    // A table name cannot be bound, so it is joined into the text; the keys are bound. The mark
    // takes parameter 1, so two keys take 2 and 3.
    Stmt st(conn, "SELECT COUNT(*) FROM " + std::string(table) + " WHERE id > ? AND partner_key IN (" +
                      sql_placeholders(keys.size()) + ");");
    st.bind_int(1, mark);
    for (std::size_t i = 0; i < keys.size(); ++i) st.bind_text(static_cast<int>(i) + 2, keys[i]);
    return st.step() ? st.column_int(0) : 0;
}

std::vector<std::int64_t> parse_id_list(std::string_view text) {
    std::vector<std::int64_t> ids;
    std::size_t start = 0;
    // After the last piece start is one past the size, which ends the loop: for "5,7" it runs 0,
    // 2, 4. Empty text gives one empty piece and no id.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string piece(text.substr(start, end - start));
        start = end + 1;
        if (piece.empty()) continue;
        char* stop = nullptr;
        // strtoll leaves errno alone on success, so an old ERANGE would drop a good id unless
        // cleared here.
        errno = 0;
        const long long value = std::strtoll(piece.c_str(), &stop, 10);
        if (stop != piece.c_str() && errno != ERANGE) ids.push_back(value);
    }
    return ids;
}

std::vector<std::string> parse_quoted_strings(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = text.find('"');
    while (i != std::string_view::npos) {
        std::string value;
        std::size_t k = i + 1;
        // A backslash takes the next character along, so an escaped quote does not end the string.
        // Without a closing quote the string runs to the end of the text.
        for (; k < text.size() && text[k] != '"'; ++k) {
            char c = text[k];
            if (c == '\\' && k + 1 < text.size()) {
                c = text[++k];
                if (c == 'n') c = '\n';
                if (c == 'r') c = '\r';
                if (c == 't') c = '\t';
            }
            value += c;
        }
        out.push_back(std::move(value));
        // Searching from k itself would take the closing quote for an opening one. In
        // ["P:5","S:7"] the first string closes at index 5 and the next opens at 7.
        i = k + 1 < text.size() ? text.find('"', k + 1) : std::string_view::npos;
    }
    return out;
}

}  // namespace vantri
