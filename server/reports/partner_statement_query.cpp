// The partner statement: every key of the partner's family (merged partners, old "C:"
// and "S:" keys) in one direction; voided entries nowhere; settlements (counter records
// included, with their negative amounts) on their own dates. Each date condition is in
// the statements only when the period sets it.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/settlement_side.h"
#include "masterdata/partner_key.h"
#include "reports/partner_lookup.h"

#include <algorithm>
#include <tuple>

namespace vantri {

namespace {

// " partner_key IN (…) AND <side> = ?" and the period on `date_column`, with the
// parameters in their order; `side` is the entry's direction column or the settlement's
// side (settlement_side.h).
SqlConditions statement_conditions(const std::vector<std::string>& family, int direction, const std::string& prefix,
                                   std::string_view side, const std::string& date_column, std::string_view from,
                                   std::string_view to) {
    // The question marks are positional, so the parameters must be added in the order the text
    // names them: the family's keys, the direction, then the dates that are set.
    SqlConditions c;
    c.where = " WHERE " + prefix + "partner_key IN (" + sql_placeholders(family.size()) + ") AND " + std::string(side) +
              " = ?";
    for (const std::string& key : family) c.params.emplace_back(key);
    c.params.emplace_back(static_cast<std::int64_t>(direction));
    // Both ends of the period are inclusive. The opening balance takes what lies strictly before
    // `from`, so no day is counted twice or left out.
    if (!from.empty()) c.add(date_column + " >= ?", std::string(from));
    if (!to.empty()) c.add(date_column + " <= ?", std::string(to));
    return c;
}

// What a settlement takes off the balance of its side: its amount, negated for a refund
// (money moving the other way gives a return's credit back, which raises the balance).
constexpr const char* kSettledSql = "CASE WHEN s.direction = ? THEN s.amount_cents ELSE -s.amount_cents END";

// The balance carried into the period: non-voided entries dated before `from`, less what
// settlements before it took off. Entries of 1000 and 500 with 300 settled give 1200. Without a
// start date the lines reach back to the first one, so the balance starts at 0.
std::int64_t opening_balance(sqlite3* conn, const std::vector<std::string>& family, int direction, std::string_view from) {
    if (from.empty()) return 0;
    const std::string in = sql_placeholders(family.size());
    // Each sum has its own COALESCE: SUM over no rows is NULL, and one NULL side would turn the
    // whole difference into NULL.
    Stmt st(conn, "SELECT COALESCE((SELECT SUM(amount_cents) FROM ar_ap_entry WHERE partner_key IN (" + in +
                      ") AND direction = ? AND status <> 'VOIDED' AND biz_date < ?), 0) - COALESCE((SELECT SUM(" +
                      kSettledSql + ") FROM settlement s WHERE s.partner_key IN (" + in + ") AND " +
                      std::string(kSettlementSideSql) + " = ? AND s.settled_on < ?), 0);");
    std::vector<SqlParam> params;
    // The first round binds the entry subquery: keys, direction, date. The second binds the
    // settlement subquery, whose CASE in kSettledSql comes before its IN list and so needs the
    // direction once more in front. A family of two keys binds 4 + 5 = 9 parameters.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) params.emplace_back(static_cast<std::int64_t>(direction));
        for (const std::string& key : family) params.emplace_back(key);
        params.emplace_back(static_cast<std::int64_t>(direction));
        params.emplace_back(std::string(from));
    }
    bind_params(st, params);
    st.step();
    return st.column_int(0);
}

// A statement line with the sort keys that StatementLine itself does not carry; they are dropped
// once the order is settled.
struct SortedLine {
    StatementLine line;
    int source = 0;  // entries before settlements on one date
    std::int64_t id = 0;
};

}  // namespace

// Reads the opening balance, the entries and the settlements in one db_.read call, then merges
// both kinds of line by date and runs the balance through them. The closing balance is the last
// running balance, or the opening one when the period has no lines.
StatementResult ReportService::partner_statement(std::string_view partner_key, int direction, std::string_view from,
                                                 std::string_view to) const {
    StatementResult r;
    r.partner_key = std::string(partner_key);
    // Any value but -1 counts as receivable, so the queries below only ever see -1 or 1.
    r.direction = direction == -1 ? -1 : 1;
    r.from = std::string(from);
    r.to = std::string(to);
    std::vector<SortedLine> lines;
    db_.read([&](sqlite3* conn) {
        r.partner_name = partner_display_name(conn, partner_key);
        // A key without a named record, such as a "T:" key, takes the name last written on its
        // entries or settlements.
        if (r.partner_name.empty()) r.partner_name = recorded_partner_name(conn, r.partner_key);
        const std::vector<std::string> family = partner_key_family(conn, partner_key);
        r.opening_cents = opening_balance(conn, family, r.direction, from);

        const SqlConditions entries = statement_conditions(family, r.direction, "", "direction", "biz_date", from, to);
        Stmt e(conn, "SELECT id, biz_date, doc_no, doc_type, amount_cents FROM ar_ap_entry" + entries.where +
                         " AND status <> 'VOIDED' ORDER BY biz_date, id;");
        entries.bind(e);
        while (e.step()) {
            SortedLine s{{}, 0, e.column_int(0)};
            s.line.date = e.column_text(1);
            s.line.kind = "DOC";
            s.line.doc_no = e.column_text(2);
            s.line.doc_type = e.column_text(3);
            const std::int64_t amount = e.column_int(4);
            // The sign picks the column and both columns hold magnitudes: an entry of -200 is a
            // decrease of 200.
            s.line.increase_cents = amount >= 0 ? amount : 0;
            s.line.decrease_cents = amount < 0 ? -amount : 0;
            lines.push_back(std::move(s));
        }

        SqlConditions settled =
            statement_conditions(family, r.direction, "s.", kSettlementSideSql, "s.settled_on", from, to);
        // The CASE stands in the select list, ahead of the WHERE clause, so its direction must be
        // the first parameter.
        settled.params.insert(settled.params.begin(), static_cast<std::int64_t>(r.direction));  // kSettledSql's
        // The self join fetches the number of the settlement being reversed; as a LEFT JOIN it
        // keeps the settlements that reverse nothing.
        Stmt st(conn, "SELECT s.id, s.settled_on, s.settle_no, " + std::string(kSettledSql) +
                          ", s.reverses_id, s.note, COALESCE(o.settle_no, ''), s.direction FROM settlement s "
                          "LEFT JOIN settlement o ON o.id = s.reverses_id" +
                          settled.where + " ORDER BY s.settled_on, s.id;");
        settled.bind(st);
        while (st.step()) {
            SortedLine s{{}, 1, st.column_int(0)};
            s.line.date = st.column_text(1);
            s.line.kind = "SETTLE";
            s.line.doc_no = st.column_text(2);
            s.line.money_direction = static_cast<int>(st.column_int(7));
            const std::int64_t amount = st.column_int(3);
            s.line.is_reverse = st.column_int(4) != 0;
            s.line.note = st.column_text(5);
            s.line.reverses_no = st.column_text(6);
            // The amount already has kSettledSql's sign, where positive lowers the balance. A
            // counter record of -300 in the statement's direction is an increase of 300, and so is
            // a refund of 300 the other way.
            s.line.increase_cents = amount <= 0 ? -amount : 0;
            s.line.decrease_cents = amount > 0 ? amount : 0;
            lines.push_back(std::move(s));
        }
    });
    // Each query is ordered on its own, but the two lists were appended one after the other. On
    // one date entries come before settlements, then the id decides, so the running balances come
    // out the same each time.
    std::sort(lines.begin(), lines.end(), [](const SortedLine& a, const SortedLine& b) {
        return std::tie(a.line.date, a.source, a.id) < std::tie(b.line.date, b.source, b.id);
    });
    std::int64_t balance = r.opening_cents;
    for (SortedLine& s : lines) {
        StatementLine& line = s.line;
        // With an opening balance of 1000, an entry of 500 and a settlement of 300 leave balances
        // of 1500 and 1200. This has to run after the sort, as each balance depends on the lines
        // before it.
        balance = checked_sub(checked_add(balance, line.increase_cents), line.decrease_cents);
        line.balance_cents = balance;
        r.increase_cents = checked_add(r.increase_cents, line.increase_cents);
        r.decrease_cents = checked_add(r.decrease_cents, line.decrease_cents);
        if (line.kind == "SETTLE") {
            // Reversals count in the net as well as in their own figures: a settlement of 500 and
            // a reversal of 200 give a net of 300, with reverse_cents 200 and reverse_count 1.
            r.settle_net_cents = checked_sub(checked_add(r.settle_net_cents, line.decrease_cents), line.increase_cents);
            if (line.is_reverse) {
                ++r.reverse_count;
                r.reverse_cents = checked_sub(checked_add(r.reverse_cents, line.increase_cents), line.decrease_cents);
            }
        }
        r.lines.push_back(std::move(line));
    }
    r.closing_cents = balance;
    return r;
}

int ReportService::default_statement_direction(std::string_view partner_key) const {
    int direction = 1;
    db_.read([&](sqlite3* conn) { direction = partner_default_direction(conn, partner_key); });
    return direction;
}

}  // namespace vantri
