// The aging: every entry not voided and dated on or before the cut-off date, less the
// allocations of settlements dated on or before it (reversals included), so balances
// stand as they stood that day. The stored settled amount is the sum of an entry's
// allocations, so only the allocations dated after the cut-off date are read back, and
// only the entries that were still open that day. Entries are grouped by their stored
// key; only then are the few thousand distinct keys folded to their final partner (see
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

// What the settlements dated after the cut-off date allocated to each entry: the stored
// settled amount less these is what was settled on that day (reversals included).
std::unordered_map<std::int64_t, std::int64_t> allocated_later(sqlite3* conn, std::string_view as_of) {
    Stmt allocated(conn, R"(SELECT a.entry_id, a.amount_cents FROM settlement s INDEXED BY idx_settlement_settled_on
JOIN settlement_allocation a ON a.settlement_id = s.id WHERE s.settled_on > ?;)");
    allocated.bind_text(1, as_of);
    std::unordered_map<std::int64_t, std::int64_t> sums;
    while (allocated.step()) {
        std::int64_t& sum = sums[allocated.column_int(0)];
        sum = checked_add(sum, allocated.column_int(1));
    }
    return sums;
}

// The aging bucket of a due date on the cut-off date, as AgingSums counts them: 1 with no
// due date or one on or after that day, else by the whole days overdue (2 for 1 to 30, 3
// for 31 to 60, 4 for 61 to 90, 5 beyond) and 0 when a date does not parse or it is not
// overdue by a whole day. Entries share few due dates, so each is worked out once.
class DueBuckets {
public:
    DueBuckets(sqlite3* conn, std::string_view as_of) : conn_(conn), as_of_(as_of) {}

    std::int64_t of(const std::string& due_date) {
        if (const auto it = buckets_.find(due_date); it != buckets_.end()) return it->second;
        Stmt st(conn_, R"(SELECT CASE WHEN ?2 = '' OR ?2 >= ?1 THEN 1
            WHEN CAST(julianday(?1) - julianday(?2) AS INTEGER) BETWEEN 1 AND 30 THEN 2
            WHEN CAST(julianday(?1) - julianday(?2) AS INTEGER) BETWEEN 31 AND 60 THEN 3
            WHEN CAST(julianday(?1) - julianday(?2) AS INTEGER) BETWEEN 61 AND 90 THEN 4
            WHEN CAST(julianday(?1) - julianday(?2) AS INTEGER) > 90 THEN 5
            ELSE 0 END;)");
        st.bind_text(1, as_of_).bind_text(2, due_date);
        st.step();
        return buckets_[due_date] = st.column_int(0);
    }

private:
    sqlite3* conn_;
    std::string_view as_of_;
    std::unordered_map<std::string, std::int64_t> buckets_;
};

// An entry fully settled on or before the cut-off date owes nothing that day, so only the
// open entries are read (through their own index, by counterparty, so that each group is
// looked up once for its run of entries) and the settled ones that a later settlement
// touched.
AgingGroups raw_groups(sqlite3* conn, int direction, std::string_view as_of) {
    const std::string columns =
        "SELECT id, direction, partner_key, partner_name, amount_cents - settled_cents, due_date FROM ar_ap_entry ";
    const std::string in_direction = direction != 0 ? " AND direction = ?2" : "";
    const std::unordered_map<std::int64_t, std::int64_t> later = allocated_later(conn, as_of);
    DueBuckets buckets(conn, as_of);

    AgingGroups groups;
    const auto add = [&](Stmt& entries) {
        entries.bind_text(1, as_of);
        if (direction != 0) entries.bind_int(2, direction);
        AgingSums* group = nullptr;
        std::pair<std::string, int> group_key;
        while (entries.step()) {
            std::int64_t outstanding = entries.column_int(4);
            if (!later.empty()) {
                if (const auto it = later.find(entries.column_int(0)); it != later.end()) {
                    outstanding = checked_add(outstanding, it->second);
                }
            }
            if (outstanding == 0) continue;
            std::pair<std::string, int> key{entries.column_text(2), static_cast<int>(entries.column_int(1))};
            if (group == nullptr || key != group_key) {
                group = &groups[key];
                group_key = std::move(key);
            }
            if (std::string name = entries.column_text(3); name > group->name) group->name = std::move(name);
            group->cents[0] = checked_add(group->cents[0], outstanding);
            if (const std::int64_t bucket = buckets.of(entries.column_text(5)); bucket > 0) {
                group->cents[bucket] = checked_add(group->cents[bucket], outstanding);
            }
        }
    };
    Stmt open(conn, columns + R"(INDEXED BY idx_ar_ap_open_key
WHERE status IN ('OPEN', 'PARTIAL') AND biz_date <= ?1)" + in_direction + " ORDER BY direction, partner_key;");
    add(open);
    if (!later.empty()) {
        Stmt settled(conn, columns + R"(WHERE status = 'SETTLED' AND biz_date <= ?1 AND id IN (
  SELECT a.entry_id FROM settlement s JOIN settlement_allocation a ON a.settlement_id = s.id WHERE s.settled_on > ?1))" +
                                   in_direction + ";");
        add(settled);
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
