/*
 * Merges partner records into one that is kept, and lists or loads partners with their current
 * details. partner_merge checks the target and the sources, writes a log row with snapshots of the
 * state before the merge, points the sources at the target through merged_into, gives the target
 * the combined roles and adds an audit row, all in one db.write call. Nothing is deleted: a merged
 * partner keeps its row. The JSON and id helpers below it build the texts stored in the log and
 * audit rows.
 */
#include "exchange/partner_merge.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/text/time_text.h"
#include "exchange/json_escape.h"

#include <algorithm>
#include <set>

namespace vantri {

namespace {

// Code, name, status and deletion read through the customer or supplier (partner_merge.h),
// so an edit or a delete saved through its form shows at once.
constexpr char kPartnerColumns[] = R"sql(SELECT p.id, COALESCE(c.code, s.code, p.code), COALESCE(c.name, s.name, p.name),
       p.is_customer, p.is_supplier, p.merged_into, p.origin, COALESCE(c.status, s.status, p.status), p.is_deleted,
       COALESCE(c.is_deleted, s.is_deleted, 0)
FROM partner p
LEFT JOIN customer c ON c.id = p.id AND p.is_customer = 1
LEFT JOIN supplier s ON s.id = (SELECT MIN(m.legacy_id) FROM partner_legacy_map m
                                WHERE m.side = 'supplier' AND m.partner_id = p.id)
)sql";

// Reads by position, so its indexes must follow the column order of kPartnerColumns. is_deleted is
// the partner row's own flag, record_deleted that of the customer or supplier behind it. Customer
// values win over supplier values, and of several mapped suppliers only the one with the lowest id
// is joined.
PartnerRow read_partner(const Stmt& st) {
    PartnerRow p;
    p.id = st.column_int(0);
    p.code = st.column_text(1);
    p.name = st.column_text(2);
    p.is_customer = st.column_int(3);
    p.is_supplier = st.column_int(4);
    p.merged_into = st.column_int(5);
    p.origin = st.column_text(6);
    p.status = st.column_int(7);
    p.is_deleted = st.column_int(8);
    p.record_deleted = st.column_int(9);
    return p;
}

std::vector<std::int64_t> legacy_supplier_ids(sqlite3* conn, std::int64_t partner_id) {
    Stmt st(conn, R"sql(SELECT legacy_id FROM partner_legacy_map WHERE side = 'supplier' AND partner_id = ?
                        ORDER BY legacy_id;)sql");
    st.bind_int(1, partner_id);
    std::vector<std::int64_t> ids;
    while (st.step()) ids.push_back(st.column_int(0));
    return ids;
}

// Drops ids that are not positive, the target itself and repeats, keeping the order of first
// appearance: target 5 with 7, 5, 7, 0, 9 leaves 7, 9. An empty result is refused by
// partner_merge.
std::vector<std::int64_t> cleaned_sources(std::int64_t target_id, const std::vector<std::int64_t>& source_ids) {
    std::vector<std::int64_t> out;
    for (const std::int64_t id : source_ids) {
        if (id <= 0 || id == target_id || std::find(out.begin(), out.end(), id) != out.end()) continue;
        out.push_back(id);
    }
    return out;
}

// Expects target as loaded before the merge, since its snapshot and role columns record the
// earlier state. The two marks are the highest ar_ap_entry and settlement ids at this moment, 0
// for an empty table.
void insert_log(sqlite3* conn, std::int64_t log_id, const PartnerRow& target, const std::vector<std::int64_t>& sources,
                const std::string& sources_snapshot, const std::string& moved_maps, const std::string& source_keys,
                std::string_view actor, const std::string& now) {
    Stmt st(conn, R"sql(
INSERT INTO partner_merge_log (id, target_partner_id, target_code, target_name, target_is_customer,
  target_is_supplier, target_snapshot, source_ids, sources_snapshot, moved_maps, source_keys, ledger_mark,
  settlement_mark, actor, created_at, can_undo, undo_reason, undone_at, undone_by)
VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', '', '');)sql");
    st.bind_int(1, log_id)
        .bind_int(2, target.id)
        .bind_text(3, target.code)
        .bind_text(4, target.name)
        .bind_int(5, target.is_customer)
        .bind_int(6, target.is_supplier)
        .bind_text(7, partner_snapshot_json(target))
        .bind_text(8, join_ids(sources))
        .bind_text(9, sources_snapshot)
        .bind_text(10, moved_maps)
        .bind_text(11, source_keys)
        .bind_int(12, max_id(conn, "ar_ap_entry"))
        .bind_int(13, max_id(conn, "settlement"))
        .bind_text(14, actor)
        .bind_text(15, now)
        .bind_int(16, 1)
        .run();
}

}  // namespace

// Every check comes before the first write, so a refused target or source is found while nothing
// has been changed.
PartnerMergeOutcome partner_merge(Db& db, std::int64_t target_id, const std::vector<std::int64_t>& source_ids,
                                  std::string_view actor) {
    PartnerMergeOutcome outcome;
    db.write([&](sqlite3* conn) {
        PartnerRow target;
        if (!load_partner(conn, target_id, target) || target.is_deleted == 1 || target.record_deleted != 0) {
            throw AppError("NOT_FOUND", "保留档案不存在");
        }
        // The target must be the end of its chain, so the links added below cannot close a loop. A
        // source may itself have absorbed others: after A into B, merging B into C leaves A
        // pointing at B.
        if (target.merged_into != 0) throw AppError("INVALID_INPUT", "保留档案已被合并，不能作为目标");
        const std::vector<std::int64_t> sources = cleaned_sources(target_id, source_ids);
        if (sources.empty()) throw AppError("INVALID_INPUT", "请选择至少一个要合并的档案，且不能与保留档案相同");

        // Roles are only added, never removed: a customer-only target that absorbs a supplier ends
        // up as both.
        std::int64_t is_customer = target.is_customer != 0 ? 1 : 0;
        std::int64_t is_supplier = target.is_supplier != 0 ? 1 : 0;
        std::string sources_snapshot = "[";
        std::set<std::string> keys;
        for (const std::int64_t id : sources) {
            PartnerRow source;
            if (!load_partner(conn, id, source) || source.is_deleted == 1 || source.record_deleted != 0) {
                throw AppError("NOT_FOUND", "被合并档案 #" + std::to_string(id) + " 不存在");
            }
            if (source.merged_into != 0) throw AppError("INVALID_INPUT", "档案「" + source.name + "」已被合并，不能重复合并");
            if (sources_snapshot.size() > 1) sources_snapshot += ',';
            sources_snapshot += partner_snapshot_json(source);
            if (source.is_customer != 0) is_customer = 1;
            if (source.is_supplier != 0) is_supplier = 1;
            for (std::string& key : partner_keys_of(conn, source)) keys.insert(std::move(key));
        }
        sources_snapshot += ']';

        const std::string now = now_text();
        // Chosen before the insert because the audit detail and the outcome name the log row too.
        const std::int64_t log_id = max_id(conn, "partner_merge_log") + 1;
        // moved_maps receives the map rows that point at the sources; those rows themselves are
        // left in place. The set hands over the keys sorted and without repeats.
        insert_log(conn, log_id, target, sources, sources_snapshot, legacy_map_snapshot_json(conn, sources),
                   json_string_array({keys.begin(), keys.end()}), actor, now);
        for (const std::int64_t id : sources) {
            Stmt st(conn, "UPDATE partner SET merged_into = ?, updated_at = ?, updated_by = ? WHERE id = ? AND merged_into = 0;");
            st.bind_int(1, target_id).bind_text(2, now).bind_text(3, actor).bind_int(4, id).run();
        }
        Stmt roles(conn, "UPDATE partner SET is_customer = ?, is_supplier = ?, updated_at = ?, updated_by = ? WHERE id = ?;");
        roles.bind_int(1, is_customer).bind_int(2, is_supplier).bind_text(3, now).bind_text(4, actor).bind_int(5, target_id).run();
        insert_audit_row(conn, actor, "partner_merge", "partner", target_id, target.code,
                         merge_audit_detail(log_id, target_id, sources));
        outcome = {log_id, target_id, target.code, target.name, sources};
    });
    return outcome;
}

// Merged partners are listed too, since only deletion filters rows. Sorting by column 2 uses the
// code as shown, not the one stored in partner.
std::vector<PartnerRow> partner_rows(const Db& db) {
    std::vector<PartnerRow> rows;
    db.read([&](sqlite3* conn) {
        Stmt st(conn, std::string(kPartnerColumns) +
                          "WHERE p.is_deleted = 0 AND COALESCE(c.is_deleted, s.is_deleted, 0) = 0 ORDER BY 2, p.id;");
        while (st.step()) rows.push_back(read_partner(st));
        for (PartnerRow& row : rows) row.supplier_ids = legacy_supplier_ids(conn, row.id);
    });
    return rows;
}

// Finds deleted and merged partners as well, so callers must test those flags. On false, out is
// untouched; on true, supplier_ids is not filled from the map, unlike in partner_rows.
bool load_partner(sqlite3* conn, std::int64_t id, PartnerRow& out) {
    Stmt st(conn, std::string(kPartnerColumns) + "WHERE p.id = ?;");
    st.bind_int(1, id);
    if (!st.step()) return false;
    out = read_partner(st);
    return true;
}

// Code, name and status are the values read through the customer or supplier; record_deleted and
// supplier_ids are left out.
std::string partner_snapshot_json(const PartnerRow& p) {
    EscapedJsonWriter j;
    j.open('{');
    j.number("id", p.id);
    j.text("code", p.code);
    j.text("name", p.name);
    j.number("is_customer", p.is_customer);
    j.number("is_supplier", p.is_supplier);
    j.number("merged_into", p.merged_into);
    j.text("origin", p.origin);
    j.number("status", p.status);
    j.number("is_deleted", p.is_deleted);
    j.close('}');
    return j.take();
}

// Partner 7, a customer with mapped suppliers 3 and 4, gives P:7, C:7, S:3 and S:4. Supplier keys
// follow the map, not the is_supplier flag.
std::vector<std::string> partner_keys_of(sqlite3* conn, const PartnerRow& partner) {
    std::vector<std::string> keys{"P:" + std::to_string(partner.id)};
    if (partner.is_customer != 0) keys.push_back("C:" + std::to_string(partner.id));
    for (const std::int64_t legacy : legacy_supplier_ids(conn, partner.id)) keys.push_back("S:" + std::to_string(legacy));
    return keys;
}

std::string legacy_map_snapshot_json(sqlite3* conn, const std::vector<std::int64_t>& source_ids) {
    EscapedJsonWriter j;
    j.open('[');
    for (const std::int64_t id : source_ids) {
        Stmt st(conn, R"sql(SELECT side, legacy_id, partner_id, legacy_code, partner_code FROM partner_legacy_map
                            WHERE partner_id = ? ORDER BY side, legacy_id;)sql");
        st.bind_int(1, id);
        while (st.step()) {
            j.open('{');
            j.text("side", st.column_text(0));
            j.number("legacy_id", st.column_int(1));
            j.number("partner_id", st.column_int(2));
            j.text("legacy_code", st.column_text(3));
            j.text("partner_code", st.column_text(4));
            j.close('}');
        }
    }
    j.close(']');
    return j.take();
}

// A table name cannot be bound as a parameter, so it is joined into the SQL and must be a fixed
// name from the code. An empty table gives 0, which makes the first log id 1.
std::int64_t max_id(sqlite3* conn, std::string_view table) {
    Stmt st(conn, "SELECT COALESCE(MAX(id), 0) FROM " + std::string(table) + ";");
    return st.step() ? st.column_int(0) : 0;
}

std::string join_ids(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (const std::int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::string json_string_array(const std::vector<std::string>& texts) {
    EscapedJsonWriter j;
    j.open('[');
    for (const std::string& text : texts) j.text(text);
    j.close(']');
    return j.take();
}

// Log 3 merging 7 and 9 into 5 gives log_id 3, target_id 5 and a source_ids array of 7 and 9.
std::string merge_audit_detail(std::int64_t log_id, std::int64_t target_id, const std::vector<std::int64_t>& source_ids) {
    EscapedJsonWriter j;
    j.open('{');
    j.number("log_id", log_id);
    j.number("target_id", target_id);
    j.key("source_ids");
    j.open('[');
    for (const std::int64_t id : source_ids) j.number(id);
    j.close(']');
    j.close('}');
    return j.take();
}

}  // namespace vantri
