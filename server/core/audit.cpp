/*
 * Writes audit rows on the caller's connection and reads them back through one filter builder. The
 * builder returns the shared FROM and WHERE text with its values in placeholder order, and the
 * binder later replays those values from index 1. A page runs its count and its row query with the
 * same clause inside one read callback, so total and rows describe the same filter. Who acted,
 * from where and in which request comes from the request context.
 */
#include "core/audit.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/request_context.h"
#include "core/text/time_text.h"

#include <algorithm>

namespace vantri {

namespace {

struct AuditParam {
    bool is_int = false;
    std::int64_t int_value = 0;
    std::string text_value;
};

struct AuditWhere {
    std::string clause;
    std::vector<AuditParam> params;
};

// WHERE 1 = 1 lets each condition start with AND, whichever comes first. A condition and its value
// are appended together, which keeps the n-th "?" matched to the n-th entry of params.
AuditWhere build_audit_where(const AuditFilter& f) {
    AuditWhere w{" FROM audit_log WHERE 1 = 1", {}};
    auto add_text = [&w](const char* condition, std::string value) {
        w.clause += condition;
        w.params.push_back(AuditParam{false, 0, std::move(value)});
    };
    // The bounds cover whole days: from 2024-05-01 becomes "2024-05-01 00:00:00", and the same
    // date as to becomes "2024-05-01 23:59:59", so both ends are included.
    if (!f.from.empty()) add_text(" AND at >= ?", f.from + " 00:00:00");
    if (!f.to.empty()) add_text(" AND at <= ?", f.to + " 23:59:59");
    if (!f.entity.empty()) add_text(" AND entity = ?", f.entity);
    if (f.entity_id > 0) {
        w.clause += " AND entity_id = ?";
        w.params.push_back(AuditParam{true, f.entity_id, {}});
    }
    if (!f.actor.empty()) add_text(" AND actor = ?", f.actor);
    if (!f.client_ip.empty()) add_text(" AND client_ip = ?", f.client_ip);
    if (!f.request_id.empty()) add_text(" AND request_id = ?", f.request_id);
    return w;
}

void bind_audit_params(Stmt& st, const std::vector<AuditParam>& params) {
    int index = 1;
    for (const auto& p : params) {
        if (p.is_int) {
            st.bind_int(index++, p.int_value);
        } else {
            st.bind_text(index++, p.text_value);
        }
    }
}

// The column order is fixed by read_rows, which picks values by position; change both together. No
// trailing space is needed because the clause begins with one.
constexpr const char* kSelectColumns =
    "SELECT id, at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id";

std::vector<AuditRow> read_rows(Stmt& st) {
    std::vector<AuditRow> rows;
    while (st.step()) {
        rows.push_back(AuditRow{st.column_int(0), st.column_text(1), st.column_text(2),
                                st.column_text(3), st.column_text(4), st.column_int(5),
                                st.column_text(6), st.column_text(7), st.column_text(8),
                                st.column_text(9)});
    }
    return rows;
}

}  // namespace

void insert_audit_row(sqlite3* db, std::string_view actor, std::string_view action,
                      std::string_view entity, std::int64_t entity_id,
                      std::string_view entity_no, std::string_view detail) {
    const RequestContext& ctx = request_context();
    // A default-constructed view would bind NULL; the columns are NOT NULL texts.
    auto text = [](std::string_view v) { return v.data() ? v : std::string_view(""); };
    Stmt st(db, R"(INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, request_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?);)");
    st.bind_text(1, now_text())
        .bind_text(2, text(actor))
        .bind_text(3, text(action))
        .bind_text(4, text(entity))
        .bind_int(5, entity_id)
        .bind_text(6, text(entity_no))
        .bind_text(7, text(detail))
        .bind_text(8, ctx.client_ip)
        .bind_text(9, ctx.request_id);
    // A failure here must reach the caller, whose transaction holds both the change and this row.
    st.run();
}

void audit(sqlite3* db, std::string_view action, std::string_view entity,
           std::int64_t entity_id, std::string_view entity_no, std::string_view detail) {
    insert_audit_row(db, request_context().actor, action, entity, entity_id, entity_no, detail);
}

std::vector<AuditRow> audit_all(const Db& db, const AuditFilter& filter) {
    AuditWhere where = build_audit_where(filter);
    std::vector<AuditRow> rows;
    db.read([&](sqlite3* c) {
        Stmt st(c, std::string(kSelectColumns) + where.clause + " ORDER BY id DESC;");
        bind_audit_params(st, where.params);
        rows = read_rows(st);
    });
    return rows;
}

AuditPage audit_query(const Db& db, const AuditFilter& filter) {
    AuditPage page;
    page.page = filter.page > 0 ? filter.page : 1;
    // Clamped before use, so a request for 1000 rows gets 200, and the page reports the size
    // really applied.
    page.page_size = filter.page_size > 0 ? std::min(filter.page_size, 200) : 50;
    AuditWhere where = build_audit_where(filter);
    db.read([&](sqlite3* c) {
        Stmt count(c, "SELECT COUNT(*)" + where.clause + ";");
        bind_audit_params(count, where.params);
        page.total = count.step() ? count.column_int(0) : 0;

        Stmt st(c, std::string(kSelectColumns) + where.clause + " ORDER BY id DESC LIMIT ? OFFSET ?;");
        bind_audit_params(st, where.params);
        // The filter occupies parameters 1 to n, so LIMIT is n + 1 and OFFSET n + 2.
        int n = static_cast<int>(where.params.size());
        st.bind_int(n + 1, page.page_size);
        // Page 3 of 50 rows skips 100. Widening before the multiplication keeps a very large page
        // number from overflowing int.
        st.bind_int(n + 2, static_cast<std::int64_t>(page.page_size) * (page.page - 1));
        page.rows = read_rows(st);
    });
    return page;
}

}  // namespace vantri
