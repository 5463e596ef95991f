// The aging: every entry not voided and dated on or before the cut-off date, less the
// allocations of settlements dated on or before it (reversals included), so balances
// stand as they stood that day. Entries and allocation sums are read as two scans in
// entry order and grouped by their stored key; only then are the few thousand distinct
// keys folded to their final partner (see partner_key_fold.h), instead of joining every
// entry to a mapping of every key.
#include "reports/report_service.h"

#include "core/db.h"
#include "core/stmt.h"
#include "reports/partner_key_fold.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>

namespace vantri {

namespace {

struct AgingSums {
    std::string name;  // the greatest recorded partner_name
    std::array<std::int64_t, 6> cents{};  // total, not due, 1-30, 31-60, 61-90, 90+

    void add(const AgingSums& other) {
        if (other.name > name) name = other.name;
        for (std::size_t i = 0; i < cents.size(); ++i) cents[i] += other.cents[i];
    }
};

using AgingGroups = std::map<std::pair<std::string, int>, AgingSums>;  // (key, direction)

AgingGroups raw_groups(sqlite3* conn, int direction, std::string_view as_of) {
    std::string sql = R"(SELECT id, direction, partner_key, partner_name, amount_cents,
       CASE WHEN due_date = '' OR due_date >= ?1 THEN 1
            WHEN CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 1 AND 30 THEN 2
            WHEN CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 31 AND 60 THEN 3
            WHEN CAST(julianday(?1) - julianday(due_date) AS INTEGER) BETWEEN 61 AND 90 THEN 4
            WHEN CAST(julianday(?1) - julianday(due_date) AS INTEGER) > 90 THEN 5
            ELSE 0 END
FROM ar_ap_entry WHERE status <> 'VOIDED' AND biz_date <= ?1)";
    if (direction != 0) sql += " AND direction = ?2";
    Stmt entries(conn, sql + " ORDER BY id;");
    entries.bind_text(1, as_of);
    if (direction != 0) entries.bind_int(2, direction);
    Stmt allocated(conn, R"(SELECT a.entry_id, SUM(a.amount_cents) FROM settlement_allocation a
JOIN settlement s ON s.id = a.settlement_id WHERE s.settled_on <= ? GROUP BY a.entry_id ORDER BY a.entry_id;)");
    allocated.bind_text(1, as_of);
    bool more_allocations = allocated.step();

    AgingGroups groups;
    while (entries.step()) {
        const std::int64_t id = entries.column_int(0);
        while (more_allocations && allocated.column_int(0) < id) more_allocations = allocated.step();
        std::int64_t outstanding = entries.column_int(4);
        if (more_allocations && allocated.column_int(0) == id) outstanding -= allocated.column_int(1);
        if (outstanding == 0) continue;
        AgingSums one;
        one.name = entries.column_text(3);
        one.cents[0] = outstanding;
        if (const std::int64_t bucket = entries.column_int(5); bucket > 0) one.cents[bucket] = outstanding;
        groups[{entries.column_text(2), static_cast<int>(entries.column_int(1))}].add(one);
    }
    return groups;
}

}  // namespace

std::vector<AgingRow> ReportService::ar_ap_aging(int direction, std::string_view as_of) const {
    std::vector<AgingRow> rows;
    db_.read([&](sqlite3* conn) {
        const AgingGroups raw = raw_groups(conn, direction, as_of);
        const PartnerKeyFold fold(conn);
        AgingGroups folded;
        for (const auto& [key, sums] : raw) folded[{fold.fold(key.first), key.second}].add(sums);
        for (const auto& [key, sums] : folded) {
            std::string name = fold.partner_name(key.first);
            if (name.empty()) name = sums.name;
            rows.push_back({key.first, std::move(name), key.second, sums.cents[0], sums.cents[1], sums.cents[2],
                            sums.cents[3], sums.cents[4], sums.cents[5]});
        }
    });
    std::sort(rows.begin(), rows.end(), [](const AgingRow& a, const AgingRow& b) {
        return std::tie(b.total_cents, a.partner_key, a.direction) < std::tie(a.total_cents, b.partner_key, b.direction);
    });
    return rows;
}

}  // namespace vantri
