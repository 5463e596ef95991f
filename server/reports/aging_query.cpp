// The aging: every entry not voided and dated on or before the cut-off date, less the
// allocations of settlements dated on or before it (reversals included), so balances
// stand as they stood that day. What the open entries owe now is kept per counterparty
// in ar_ap_open_total, which the entries' triggers maintain; an open entry that is dated
// on or before the cut-off date, touched by no later settlement and due on a plain date
// more than 94 days before it is more than 90 days overdue that day (a plain date sorts
// as its day, give or take the three days a day 29 to 31 of a short month runs over), so
// those are taken from the kept sums without being read. Every other entry that counted
// or counts is read one by one, taken out of its kept sum and put back as it stood that
// day: the open ones whose due text sorts from that 94th day on (a due text that is not a
// plain date and sorts before it keeps a sum of its own, aged by its text), the open ones dated after
// the cut-off date, the ones a later settlement touched (their stored settled amount is
// the sum of their allocations) and every open one of a counterparty whose kept sum
// overflowed. Entries are grouped by their stored key; only then are the few thousand
// distinct keys folded to their final partner (see partner_key_fold.h). What a
// counterparty had paid ahead that day and no entry took is set against what it owes,
// longest overdue first, so its total is its statement's balance.
#include "reports/report_service.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/money.h"
#include "documents/settlement_side.h"
#include "reports/partner_key_fold.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vantri {

namespace {

struct AgingSums {
    std::string name;  // the greatest recorded partner_name of the entries read one by one
    std::array<std::int64_t, 6> cents{};  // total, not due, 1-30, 31-60, 61-90, 90+

    void add(const AgingSums& other) {
        if (other.name > name) name = other.name;
        for (std::size_t i = 0; i < cents.size(); ++i) cents[i] = checked_add(cents[i], other.cents[i]);
    }
    void add(std::int64_t owed, std::int64_t bucket) {
        cents[0] = checked_add(cents[0], owed);
        if (bucket > 0) cents[bucket] = checked_add(cents[bucket], owed);
    }
    // What the counterparty paid ahead is set against what it owes longest first; what is
    // left over is not due (an advance owed back as goods or money).
    void take_advance(std::int64_t advance) {
        cents[0] = checked_sub(cents[0], advance);
        for (std::size_t i = cents.size() - 1; i >= 1 && advance > 0; --i) {
            const std::int64_t taken = std::min(advance, std::max<std::int64_t>(cents[i], 0));
            cents[i] -= taken;
            advance -= taken;
        }
        cents[1] = checked_sub(cents[1], advance);
    }
};

using GroupKey = std::pair<std::string, int>;  // (key, direction)

struct RawGroup {
    AgingSums sums;
    bool kept = false;  // some of its entries were taken from the kept sums, unread
};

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

// The earliest due date whose entries are read one by one: plain dates before it are more
// than 90 days overdue on the cut-off date and sort before it. "" (every entry read) when
// the cut-off date gives no such day, or one that does not sort after it.
std::string first_read_due_date(sqlite3* conn, const std::string& as_of) {
    Stmt st(conn, R"(SELECT COALESCE(date(?, '-94 days'), '');)");
    st.bind_text(1, as_of);
    st.step();
    std::string first = st.column_text(0);
    return first <= as_of ? first : std::string();
}

// One kept sum: the open entries of a counterparty and direction due on a plain date
// (dated, odd_due "") or on one due text that is not.
using KeptKey = std::tuple<int, std::string, bool, std::string>;  // direction, key, dated, odd_due
struct Kept {
    std::int64_t entries = 0;
    std::int64_t cents = 0;
};

struct ReadEntry {
    int direction = 0;
    std::string key;
    std::string name;
    std::string biz_date;
    std::string due_date;
    std::int64_t owed_now = 0;
    bool open = false;
    bool dated = false;
};

struct AgingScan {
    std::map<GroupKey, RawGroup> groups;
    std::unordered_set<std::int64_t> read_ids;
};

// The columns of an entry read one by one; dated as the kept sums' trigger tells it.
constexpr const char* kReadColumns =
    "SELECT id, direction, partner_key, partner_name, biz_date, due_date, amount_cents - settled_cents, "
    "status IN ('OPEN', 'PARTIAL'), due_date GLOB '[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]' AND "
    "julianday(due_date) IS NOT NULL FROM ar_ap_entry ";

AgingScan scan(sqlite3* conn, int direction, const std::string& as_of) {
    const std::string in_direction = direction != 0 ? " AND direction = ?9" : "";
    const std::unordered_map<std::int64_t, std::int64_t> later = allocated_later(conn, as_of);
    const std::string first_read = first_read_due_date(conn, as_of);

    std::map<KeptKey, Kept> kept;
    std::set<GroupKey> overflowed;
    {
        Stmt st(conn, std::string(R"(SELECT direction, partner_key, dated, odd_due, entries, outstanding_cents, overflowed
FROM ar_ap_open_total WHERE entries <> 0)") + in_direction + ";");
        if (direction != 0) st.bind_int(9, direction);
        while (st.step()) {
            const int dir = static_cast<int>(st.column_int(0));
            if (st.column_int(6) != 0) {
                overflowed.insert({st.column_text(1), dir});
                continue;
            }
            kept[{dir, st.column_text(1), st.column_int(2) != 0, st.column_text(3)}] = {st.column_int(4), st.column_int(5)};
        }
    }

    std::unordered_map<std::int64_t, ReadEntry> read;
    const auto read_rows = [&](Stmt& st) {
        if (direction != 0) st.bind_int(9, direction);
        while (st.step()) {
            read.try_emplace(st.column_int(0), ReadEntry{static_cast<int>(st.column_int(1)), st.column_text(2),
                                                         st.column_text(3), st.column_text(4), st.column_text(5),
                                                         st.column_int(6), st.column_int(7) != 0, st.column_int(8) != 0});
        }
    };
    {
        Stmt due_later(conn, kReadColumns + std::string(R"(INDEXED BY idx_ar_ap_open_due
WHERE status IN ('OPEN', 'PARTIAL') AND due_date >= ?1)") + in_direction + ";");
        due_later.bind_text(1, first_read);
        read_rows(due_later);
    }
    {
        Stmt dated_later(conn, kReadColumns + std::string("WHERE status IN ('OPEN', 'PARTIAL') AND biz_date > ?1") +
                                   in_direction + ";");
        dated_later.bind_text(1, as_of);
        read_rows(dated_later);
    }
    if (!later.empty()) {
        Stmt settled_later(conn, kReadColumns + std::string(R"(WHERE status IN ('OPEN', 'PARTIAL', 'SETTLED') AND id IN (
  SELECT a.entry_id FROM settlement s JOIN settlement_allocation a ON a.settlement_id = s.id WHERE s.settled_on > ?1))") +
                                     in_direction + ";");
        settled_later.bind_text(1, as_of);
        read_rows(settled_later);
    }
    for (const auto& [key, dir] : overflowed) {
        // ?9 is its direction, which is the asked one when one was asked.
        Stmt whole(conn, kReadColumns + std::string(R"(INDEXED BY idx_ar_ap_open_key
WHERE direction = ?9 AND partner_key = ?1 AND status IN ('OPEN', 'PARTIAL');)"));
        whole.bind_int(9, dir).bind_text(1, key);
        read_rows(whole);
    }

    AgingScan out;
    DueBuckets buckets(conn, as_of);
    for (const auto& [id, e] : read) {
        out.read_ids.insert(id);
        if (e.open && !overflowed.contains({e.key, e.direction})) {
            Kept& sum = kept[{e.direction, e.key, e.dated, e.dated ? std::string() : e.due_date}];
            sum.cents = checked_sub(sum.cents, e.owed_now);
            if (e.owed_now != 0) --sum.entries;
        }
        if (e.biz_date > as_of) continue;
        std::int64_t owed = e.owed_now;
        if (const auto it = later.find(id); it != later.end()) owed = checked_add(owed, it->second);
        if (owed == 0) continue;
        RawGroup& group = out.groups[{e.key, e.direction}];
        if (e.name > group.sums.name) group.sums.name = e.name;
        group.sums.add(owed, buckets.of(e.due_date));
    }
    for (const auto& [key, sum] : kept) {
        if (sum.entries <= 0) continue;
        const auto& [dir, partner_key, dated, odd_due] = key;
        RawGroup& group = out.groups[{partner_key, dir}];
        group.kept = true;
        group.sums.add(sum.cents, dated ? 5 : buckets.of(odd_due));
    }
    return out;
}

struct Advance {
    std::int64_t cents = 0;
    std::string name;
};

// What each counterparty had paid ahead at the end of the cut-off date, by stored key and
// the direction of the entries it settles: what its receipts and payments dated on or
// before that day hold unallocated now, plus what they have since been allocated to
// entries dated after that day (settlement.unallocated_cents is kept as allocations are
// written and entries voided; allocations count on their settlement's date).
std::map<GroupKey, Advance> advances_at(sqlite3* conn, int direction, const std::string& as_of) {
    std::map<GroupKey, Advance> advances;
    const auto add = [&](Stmt& st) {
        st.bind_text(1, as_of);
        while (st.step()) {
            const int dir = static_cast<int>(st.column_int(1));
            if (direction != 0 && dir != direction) continue;
            Advance& a = advances[{st.column_text(0), dir}];
            a.cents = checked_add(a.cents, st.column_int(2));
            if (std::string name = st.column_text(3); name > a.name) a.name = std::move(name);
        }
    };
    Stmt held(conn, "SELECT s.partner_key, " + std::string(kSettlementSideSql) + ", SUM(" + settlement_ahead_sql() +
                        R"(), MAX(s.partner_name) FROM settlement s INDEXED BY idx_settlement_unallocated
WHERE s.unallocated_cents <> 0 AND s.settled_on <= ?1 GROUP BY 1, 2;)");
    add(held);
    Stmt later(conn, R"(SELECT s.partner_key, e.direction, SUM(a.amount_cents), MAX(s.partner_name)
FROM ar_ap_entry e INDEXED BY idx_ar_ap_biz_date JOIN settlement_allocation a ON a.entry_id = e.id
JOIN settlement s ON s.id = a.settlement_id
WHERE e.biz_date > ?1 AND e.status <> 'VOIDED' AND s.settled_on <= ?1 GROUP BY 1, 2;)");
    add(later);
    return advances;
}

// The greatest name among the open entries of a key that owe something and were not read.
std::string kept_name(sqlite3* conn, const GroupKey& key, const std::unordered_set<std::int64_t>& read_ids) {
    Stmt st(conn, R"(SELECT id, partner_name FROM ar_ap_entry INDEXED BY idx_ar_ap_open_key
WHERE direction = ? AND partner_key = ? AND status IN ('OPEN', 'PARTIAL') AND amount_cents <> settled_cents;)");
    st.bind_int(1, key.second).bind_text(2, key.first);
    std::string name;
    while (st.step()) {
        if (read_ids.contains(st.column_int(0))) continue;
        if (std::string n = st.column_text(1); n > name) name = std::move(n);
    }
    return name;
}

}  // namespace

std::vector<AgingRow> ReportService::ar_ap_aging(int direction, std::string_view as_of) const {
    std::vector<AgingRow> rows;
    db_.read([&](sqlite3* conn) {
        const AgingScan raw = scan(conn, direction, std::string(as_of));
        const PartnerKeyFold fold(conn);
        std::map<GroupKey, std::pair<AgingSums, std::vector<GroupKey>>> folded;  // and its raw keys with kept sums
        for (const auto& [key, group] : raw.groups) {
            auto& [sums, kept_keys] = folded[{fold.fold(key.first), key.second}];
            sums.add(group.sums);
            if (group.kept) kept_keys.push_back(key);
        }
        std::map<GroupKey, std::int64_t> advanced;
        for (const auto& [key, advance] : advances_at(conn, direction, std::string(as_of))) {
            const GroupKey group{fold.fold(key.first), key.second};
            std::int64_t& cents = advanced[group];
            cents = checked_add(cents, advance.cents);
            std::string& name = folded[group].first.name;
            if (advance.name > name) name = advance.name;
        }
        for (const auto& [key, cents] : advanced) {
            AgingSums& sums = folded[key].first;
            sums.take_advance(cents);
            if (std::all_of(sums.cents.begin(), sums.cents.end(), [](std::int64_t c) { return c == 0; })) folded.erase(key);
        }
        for (auto& [key, folded_group] : folded) {
            auto& [sums, kept_keys] = folded_group;
            std::string name = fold.partner_name(key.first);
            if (name.empty()) {
                name = sums.name;
                for (const GroupKey& raw_key : kept_keys) name = std::max(name, kept_name(conn, raw_key, raw.read_ids));
            }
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
