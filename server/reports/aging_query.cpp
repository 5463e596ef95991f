// The aging: every entry not voided and dated on or before the cut-off date, less the
// allocations of settlements dated on or before it (reversals included), so balances
// stand as they stood that day. Allocations and entries are read as two scans in table
// order, the allocations summed per entry and the entries grouped by their stored key;
// only then are the few thousand distinct keys folded to their final partner (see
// partner_key_fold.h), instead of joining every entry to a mapping of every key.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "reports/partner_key_fold.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <unordered_map>

namespace vantri {

namespace {

struct AgingSums {
    std::string name;  // the greatest recorded partner_name
    std::array<std::int64_t, 6> cents{};  // total, not due, 1-30, 31-60, 61-90, 90+

    void add(const AgingSums& other) {
        if (other.name > name) name = other.name;
        for (std::size_t i = 0; i < cents.size(); ++i) cents[i] = checked_add(cents[i], other.cents[i]);
    }
};

using AgingGroups = std::map<std::pair<std::string, int>, AgingSums>;  // (key, direction)

// What the settlements dated on or before the cut-off date allocated to each entry.
std::unordered_map<std::int64_t, std::int64_t> allocated_by_entry(sqlite3* conn, std::string_view as_of) {
    Stmt allocated(conn, R"(SELECT a.entry_id, a.amount_cents FROM settlement_allocation a NOT INDEXED
CROSS JOIN settlement s ON s.id = a.settlement_id WHERE s.settled_on <= ?;)");
    allocated.bind_text(1, as_of);
    std::unordered_map<std::int64_t, std::int64_t> sums;
    while (allocated.step()) {
        std::int64_t& sum = sums[allocated.column_int(0)];
        sum = checked_add(sum, allocated.column_int(1));
    }
    return sums;
}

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
    const std::unordered_map<std::int64_t, std::int64_t> allocated = allocated_by_entry(conn, as_of);
    Stmt entries(conn, sql + ";");
    entries.bind_text(1, as_of);
    if (direction != 0) entries.bind_int(2, direction);

    AgingGroups groups;
    while (entries.step()) {
        std::int64_t outstanding = entries.column_int(4);
        if (const auto it = allocated.find(entries.column_int(0)); it != allocated.end()) {
            outstanding = checked_sub(outstanding, it->second);
        }
        if (outstanding == 0) continue;
        AgingSums& group = groups[{entries.column_text(2), static_cast<int>(entries.column_int(1))}];
        if (std::string name = entries.column_text(3); name > group.name) group.name = std::move(name);
        group.cents[0] = checked_add(group.cents[0], outstanding);
        if (const std::int64_t bucket = entries.column_int(5); bucket > 0) {
            group.cents[bucket] = checked_add(group.cents[bucket], outstanding);
        }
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
