/*
 * Records receipts and payments, sets them off against open ledger entries, reverses them, and
 * derives fund ledgers and balances from the stored rows. The writing methods do their reading,
 * checking and storing inside one db_.write callback and end with an audit record. create and
 * apply_unallocated share the entry, money-way and counterparty checks, and all three writers
 * settle entries through allocate. Amounts are signed cents: a reversal is a further row with the
 * same direction and the negated amount, so the two cancel in the sums.
 */
#include "documents/settlement_service.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/sql_params.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/money.h"
#include "core/request_context.h"
#include "core/text/calendar.h"
#include "core/text/time_text.h"
#include "documents/doc_validation.h"
#include "documents/finance_service.h"
#include "documents/partner_key_filter.h"
#include "documents/request_repeat.h"
#include "documents/settlement_number.h"
#include "documents/settlement_side.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace vantri {

namespace {

[[noreturn]] void invalid(const char* message) { throw AppError("INVALID_INPUT", message); }

bool is_method(std::string_view method) {
    static constexpr std::array<std::string_view, 5> kMethods{"CASH", "BANK", "WECHAT", "ALIPAY", "OTHER"};
    for (const std::string_view m : kMethods) {
        if (m == method) return true;
    }
    return false;
}

// An allocation is a 64-bit amount from the request, and two of 5000000000000000000 already pass
// that range. Summed in 128 bits they stay exact, so the comparison with the settlement's amount
// holds.
__extension__ typedef __int128 Int128;  // the allocation sum cannot wrap

// The ledger's rows of one account, of all (-1), or of those booked without one (0).
SqlConditions account_condition(std::int64_t account) {
    SqlConditions c;
    if (account >= 0) c.add("account_id = ?", account);
    return c;
}

// The entry an allocation names, as the checks and the counterparty test read it.
struct SettleEntry {
    std::int64_t id = 0;
    std::int64_t amount_cents = 0;
    std::int64_t settled_cents = 0;
    std::string partner_key;
    std::string partner_name;
    int direction = 0;
    std::string status;
    std::string doc_no;
};

SettleEntry load_settle_entry(sqlite3* db, std::int64_t entry_id) {
    // The result is built by position: the column order here must follow the member order of
    // SettleEntry, or values land in the wrong fields.
    Stmt st(db, R"(SELECT id, amount_cents, settled_cents, partner_key, partner_name, direction, status, doc_no FROM ar_ap_entry WHERE id = ?;)");
    st.bind_int(1, entry_id);
    if (!st.step()) throw AppError("NOT_FOUND", "往来记录不存在");
    return {st.column_int(0), st.column_int(1), st.column_int(2), st.column_text(3), st.column_text(4),
            static_cast<int>(st.column_int(5)), st.column_text(6), st.column_text(7)};
}

// What an entry still has open, in the words of a refused allocation: another receipt or
// payment may have settled it since the user chose it.
[[noreturn]] void refuse_beyond_open(const SettleEntry& e, std::int64_t outstanding, std::int64_t allocated) {
    if (outstanding == 0) {
        throw AppError("SETTLE_OVER", "单据 " + e.doc_no + " 已无未核销余额（当前未核销 0.00 元），请刷新后重新选择");
    }
    throw AppError("SETTLE_OVER", "核销金额超过未核销余额：单据 " + e.doc_no + " 当前未核销 " +
                                      format_cents(outstanding) + " 元，本次核销 " + format_cents(allocated) + " 元");
}

// The name of the customer, supplier or partner record a "C:", "S:" or "P:" key names
// (merges not followed; deleted records count as none). "" for any other key and for
// any failure while looking: the caller then refuses the counterparty.
std::string partner_name_for_key(sqlite3* db, const std::string& key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kTables{{
        {"C:", R"(SELECT name FROM customer WHERE id = ? AND is_deleted = 0;)"},
        {"S:", R"(SELECT name FROM supplier WHERE id = ? AND is_deleted = 0;)"},
        {"P:", R"(SELECT name FROM partner WHERE id = ? AND is_deleted = 0;)"},
    }};
    try {
        for (const auto& [prefix, sql] : kTables) {
            // A key has to be longer than its prefix, so a bare "C:" matches nothing and ends as
            // "", and std::stoll below is not handed empty text.
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string digits = key.substr(prefix.size());
            if (digits.find_first_not_of("0123456789") != std::string::npos) return "";
            Stmt st(db, sql);
            // Digits too many for 64 bits make std::stoll throw; the catch below turns that into
            // "", the same answer as for a record not found.
            st.bind_int(1, std::stoll(digits));
            return st.step() ? st.column_text(0) : "";
        }
    } catch (const std::exception&) {
    }
    return "";
}

// Each allocation tested against its entry, in the given order; the entries in that order.
std::vector<SettleEntry> checked_entries(sqlite3* db, const SettlementCreateInput& in) {
    std::vector<SettleEntry> entries;
    std::unordered_set<std::int64_t> seen;
    for (const SettlementAllocationInput& a : in.allocations) {
        if (a.entry_id == 0 || a.amount_cents == 0) invalid("核销分摊不能为空");
        // Each allocation is compared with what the entry has open in the database, not with what
        // earlier allocations of this request leave. Without this test, two allocations of 60 to
        // an entry with 100 open would both pass and settle 120.
        if (!seen.insert(a.entry_id).second) invalid("同一张单据不能重复分摊");
        SettleEntry e = load_settle_entry(db, a.entry_id);
        if (e.status == "VOIDED") throw AppError("ENTRY_VOIDED", "往来记录已作废，不能核销");
        // Comparing with the first entry is enough, as those in between have passed the same test.
        // Later checks rely on this and read the direction of the first entry alone.
        if (!entries.empty() && e.direction != entries.front().direction) invalid("只能核销同一方向的单据");
        // The open amount carries the entry's sign: an entry of -500 with -200 settled has -300
        // open.
        const std::int64_t outstanding = e.amount_cents - e.settled_cents;
        if (outstanding == 0) refuse_beyond_open(e, outstanding, a.amount_cents);
        // Zero is excluded on both sides by now, so comparing the two signs is a complete test.
        if ((a.amount_cents > 0) != (outstanding > 0)) {
            throw AppError("SETTLE_DIRECTION", "核销金额方向与未核销余额不一致");
        }
        // The bound is turned round for a negative open amount: with -300 open, -300 passes and
        // -400 is refused.
        if (outstanding > 0 ? a.amount_cents > outstanding : a.amount_cents < outstanding) {
            refuse_beyond_open(e, outstanding, a.amount_cents);
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// The allocations, netted, must settle what the money moves: money that comes from the
// side's debtor (a receipt from a customer, a payment to a supplier) settles what is owed,
// so its allocations net to 0 or more (a return netted against a sale, anything left over an
// advance); money the other way is a refund of a return's credit and must net to exactly its
// amount below 0. A return's credit is never booked as money received or paid.
void require_money_way(const SettlementCreateInput& in, const std::vector<SettleEntry>& entries) {
    // Without allocations the whole amount remains as an advance, and there is no side to compare
    // the money with.
    if (entries.empty()) return;
    const int side = entries.front().direction;
    Int128 net = 0;
    for (const SettlementAllocationInput& a : in.allocations) net += a.amount_cents;
    const auto text = [](Int128 cents) {
        // The narrowing serves the message text only; the tests below use the exact 128-bit net.
        constexpr Int128 kLow = std::numeric_limits<std::int64_t>::min(), kHigh = std::numeric_limits<std::int64_t>::max();
        return format_cents(static_cast<std::int64_t>(std::clamp(cents, kLow, kHigh)));
    };
    // Example for a receipt (direction 1) on entries of direction 1: allocations of 1000 and -300
    // net to 700 and pass, while -300 alone is refused.
    if (side == in.direction) {
        if (net >= 0) return;
        throw AppError("SETTLE_DIRECTION",
                       side == 1 ? "收款的分摊合计不能为负（本次 " + text(net) +
                                       " 元）：退还客户的退货款请用付款退款，或同时勾选销售单据冲抵"
                                 : "付款的分摊合计不能为负（本次 " + text(net) +
                                       " 元）：供应商应退的采购退货款请用收款收回，或同时勾选采购单据冲抵");
    }
    if (net > 0) {
        throw AppError("SETTLE_DIRECTION",
                       side == 1 ? "退款的分摊合计应为负（本次 " + text(net) +
                                       " 元）：付款给客户只能退还退货等应退金额，收取货款请用收款"
                                 : "退款的分摊合计应为负（本次 " + text(net) +
                                       " 元）：收取供应商的款项只能收回采购退货等应退金额，支付货款请用付款");
    }
    // Example: a payment of 300 on entries of direction 1 needs allocations netting to -300. A net
    // of 0 also ends here and is refused, because create accepts only amounts above 0.
    if (-net != in.amount_cents) {
        throw AppError("INVALID_INPUT", "退款金额 " + format_cents(in.amount_cents) + " 元与所勾选单据的应退合计 " +
                                            text(-net) + " 元不一致：退款只能退还所勾选的应退金额");
    }
}

// Every allocated entry must name the same final partner as the settlement's key; keys
// are resolved once per distinct text.
void require_one_counterparty(sqlite3* db, const std::string& key, const std::vector<SettleEntry>& entries) {
    const std::string wanted = canonical_key_or_self(db, key);
    // The settlement's own key is entered as a match beforehand, so entries carrying the same text
    // need no lookup.
    std::unordered_map<std::string, bool> matches{{key, true}};
    for (const SettleEntry& e : entries) {
        auto it = matches.find(e.partner_key);
        // Only a key text not met before is resolved; its verdict, match or not, is kept for later
        // entries with the same text.
        if (it == matches.end()) {
            it = matches.emplace(e.partner_key, canonical_key_or_self(db, e.partner_key) == wanted).first;
        }
        if (!it->second) invalid("只能核销同一往来单位、同一方向的单据");
    }
}

// The content of a receipt or payment as its request gave it.
std::string settlement_request_digest(const SettlementCreateInput& in) {
    nlohmann::json allocations = nlohmann::json::array();
    // The allocations are hashed in the order sent, so a repeat has to list them in the same order
    // to match.
    for (const SettlementAllocationInput& a : in.allocations) {
        allocations.push_back({{"entry_id", a.entry_id}, {"amount_cents", a.amount_cents}});
    }
    // The fields go in before create fills its defaults. A request without settled_on hashes the
    // empty text, so its repeat after midnight still matches although today's date has changed.
    // Hashing the completed row instead would refuse that repeat.
    return request_digest("settlement", {{"direction", in.direction},
                                         {"partner_key", in.partner_key},
                                         {"partner_name", in.partner_name},
                                         {"amount_cents", in.amount_cents},
                                         {"account_id", in.account_id},
                                         {"method", in.method},
                                         {"operator", in.operator_name},
                                         {"settled_on", in.settled_on},
                                         {"note", in.note},
                                         {"allocations", std::move(allocations)}});
}

// The request id and digest are empty for a reversal, which is stored without them; find_requested
// does not match rows with an empty id.
void insert_settlement(sqlite3* db, const SettlementRow& row, std::string_view request_id = "",
                       std::string_view request_digest = "") {
    const Stamp stamp = current_stamp();
    Stmt st(db, R"(INSERT INTO settlement (id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, note, created_at, created_by, account_id, method, operator, request_id, request_digest) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)");
    st.bind_int(1, row.id)
        .bind_text(2, row.settle_no)
        .bind_int(3, row.direction)
        .bind_text(4, row.partner_key)
        .bind_text(5, row.partner_name)
        .bind_int(6, row.amount_cents)
        .bind_text(7, row.settled_on)
        .bind_int(8, row.reverses_id)
        .bind_text(9, row.note)
        .bind_text(10, stamp.at)
        .bind_text(11, stamp.by)
        .bind_int(12, row.account_id)
        .bind_text(13, row.method)
        .bind_text(14, row.operator_name)
        .bind_text(15, request_id)
        .bind_text(16, request_digest);
    st.run();
}

// The allocation rows of a settlement, each followed by its effect on the entry. An entry
// the settlement was allocated to before (an advance applied later) has its row grown.
void allocate(sqlite3* db, std::int64_t settlement_id, const std::vector<SettlementAllocationInput>& allocations) {
    // Taken once, so that the new rows of one call share the same time.
    const std::string now = now_text();
    for (const SettlementAllocationInput& a : allocations) {
        // The conflict clause needs settlement_id and entry_id to be unique together. Example: a
        // row of 300 that receives 200 more becomes 500, and keeps its first id and created_at.
        // Reversing then reads one row with the whole sum.
        Stmt st(db, R"(INSERT INTO settlement_allocation (id, settlement_id, entry_id, amount_cents, created_at) VALUES (?, ?, ?, ?, ?)
ON CONFLICT (settlement_id, entry_id) DO UPDATE SET amount_cents = amount_cents + excluded.amount_cents;)");
        st.bind_int(1, generate_id())
            .bind_int(2, settlement_id)
            .bind_int(3, a.entry_id)
            .bind_int(4, a.amount_cents)
            .bind_text(5, now);
        st.run();
        // The entry is given the newly allocated part, not the total of a grown row, since the
        // earlier part was applied when it was allocated.
        apply_allocation(db, a.entry_id, a.amount_cents);
    }
}

// read_row takes these columns by position, 0 to 12, and find_requested appends two more at 13 and
// 14. A column added here means changing the indexes in both.
constexpr const char* kRowColumns =
    "id, settle_no, direction, partner_key, partner_name, amount_cents, settled_on, reverses_id, note, account_id, "
    "method, operator, unallocated_cents";

SettlementRow read_row(const Stmt& st) {
    return {st.column_int(0),  st.column_text(1), static_cast<int>(st.column_int(2)), st.column_text(3),
            st.column_text(4), st.column_int(5),  st.column_text(6),                  st.column_int(7),
            st.column_text(8), st.column_int(9),  st.column_text(10),                 st.column_text(11),
            st.column_int(12)};
}

// The settlement a request id stored earlier wrote, as the answer to a repeat of that
// request: refused when `digest` is not the stored request's. Nothing when no settlement
// carries the id.
std::optional<SettlementCreated> find_requested(sqlite3* db, std::string_view request_id, std::string_view digest) {
    // A request without an id is not protected against repeats: create stores it as a new
    // settlement whenever it is sent.
    if (request_id.empty()) return std::nullopt;
    Stmt st(db, std::string("SELECT ") + kRowColumns +
                    ", request_digest, created_by FROM settlement WHERE request_id = ? AND request_id <> '';");
    st.bind_text(1, request_id);
    if (!st.step()) return std::nullopt;
    // Ownership is tested before content. The refusal for another user's id does not name the
    // stored settlement, whereas the refusal for different content does.
    require_own_request(st.column_text(14));
    require_same_request(st.column_text(13), digest, st.column_text(1));
    SettlementCreated found;
    // Fills the SettlementRow part of the answer; `repeated` and `reversed_by` belong to
    // SettlementCreated and are set separately.
    static_cast<SettlementRow&>(found) = read_row(st);
    found.repeated = true;
    Stmt counter(db, R"(SELECT settle_no FROM settlement WHERE reverses_id = ? LIMIT 1;)");
    counter.bind_int(1, found.id);
    if (counter.step()) found.reversed_by = counter.column_text(0);
    return found;
}

}  // namespace

// Checks that need no database come first. Inside the write, a repeat is answered from the stored
// row; otherwise the account, entries and counterparty are checked, the row is completed and
// stored, and its allocations are applied.
SettlementCreated SettlementService::create(const SettlementCreateInput& in) {
    if (in.direction != 1 && in.direction != -1) invalid("收付款方向无效");
    // Negative amounts are left to the rows reverse writes; reverse and apply_unallocated both
    // take a negative amount as the mark of such a row.
    if (in.amount_cents <= 0) invalid("收付款金额必须大于 0");
    if (!is_method(in.method)) invalid("结算方式无效");
    // The sum is net: allocations of 1000 and -300 fit an amount of 700. What is left of the
    // amount stays unallocated and can be applied later.
    Int128 allocated = 0;
    for (const SettlementAllocationInput& a : in.allocations) allocated += a.amount_cents;
    if (allocated > in.amount_cents) invalid("分摊合计不能超过收付款金额");

    const std::string digest = in.request_id.empty() ? std::string() : settlement_request_digest(in);
    SettlementCreated row;
    db_.write([&](sqlite3* c) {
        // This has to come before the checks below. The first request has already settled its
        // entries, so checked_entries would refuse a true repeat because nothing is open any more.
        // Looking up and inserting in the same write also keeps two sendings of one id from both
        // finding nothing.
        if (auto found = find_requested(c, in.request_id, digest)) {
            row = std::move(*found);
            return;
        }
        if (in.account_id < 1) invalid("请选择资金账户");
        {
            Stmt st(c, R"(SELECT 1 FROM fund_account WHERE id = ? AND is_deleted = 0 AND status = 1;)");
            st.bind_int(1, in.account_id);
            if (!st.step()) invalid("资金账户不存在或已停用");
        }
        // Loads the entries once; the money-way and counterparty checks below work on these copies
        // and rely on their shared direction.
        const std::vector<SettleEntry> entries = checked_entries(c, in);
        require_money_way(in, entries);

        // A request may leave out the partner when it names entries: the first entry's key is
        // taken, and the check below holds the other entries to it.
        std::string key = in.partner_key.empty() && !entries.empty() ? entries.front().partner_key : in.partner_key;
        if (!entries.empty()) require_one_counterparty(c, key, entries);
        std::string name =
            in.partner_name.empty() && !entries.empty() ? entries.front().partner_name : in.partner_name;
        // Reached with an empty key when the request gave none and has no entries, or when the
        // first entry has none itself.
        if (key.empty()) invalid("请选择往来单位");
        // The lookup knows customer, supplier and partner keys. Any other key has to come with a
        // name, from the request or the first entry, or it is refused below.
        if (name.empty()) name = partner_name_for_key(c, key);
        if (name.empty()) throw AppError("NOT_FOUND", "往来单位不存在");

        if (!in.settled_on.empty() && !is_calendar_date(in.settled_on)) invalid("收付款日期格式应为 YYYY-MM-DD");
        row.settled_on = in.settled_on.empty() ? today_text() : in.settled_on;
        row.id = generate_id();
        // The date has to be settled first, because the number is built from it. The number counts
        // as taken once insert_settlement has stored the row.
        row.settle_no = next_settle_no(c, row.settled_on, in.direction);
        row.direction = in.direction;
        row.partner_key = std::move(key);
        row.partner_name = std::move(name);
        row.amount_cents = in.amount_cents;
        row.note = in.note;
        row.account_id = in.account_id;
        row.method = in.method;
        row.operator_name = in.operator_name.empty() ? current_actor() : in.operator_name;
        insert_settlement(c, row, in.request_id, digest);
        allocate(c, row.id, in.allocations);
        // Joined by hand because the three values are integers and need no escaping; reverse puts
        // text in its detail and uses the JSON library.
        audit(c, "create", "settlement", row.id, row.settle_no,
              R"({"direction":)" + std::to_string(row.direction) + R"(,"amount_cents":)" +
                  std::to_string(row.amount_cents) + R"(,"account_id":)" + std::to_string(row.account_id) + "}");
    });
    return row;
}

// Leaves the original row as it is and writes a counter row that gives back its allocations, so
// both remain in the ledger.
SettlementRow SettlementService::reverse(std::int64_t id) {
    SettlementRow counter;
    db_.write([&](sqlite3* c) {
        SettlementRow original;
        {
            Stmt st(c, std::string("SELECT ") + kRowColumns + " FROM settlement WHERE id = ?;");
            st.bind_int(1, id);
            if (!st.step()) throw AppError("NOT_FOUND", "收付款记录不存在");
            original = read_row(st);
        }
        // Reversing a counter row would settle the entries again, so it is refused.
        if (original.reverses_id != 0 || original.amount_cents < 0) {
            throw AppError("INVALID_STATUS", "撤销记录不能再次撤销");
        }
        {
            // A settlement can have one counter row; a second would give its allocations back
            // twice.
            Stmt st(c, R"(SELECT 1 FROM settlement WHERE reverses_id = ? LIMIT 1;)");
            st.bind_int(1, id);
            if (st.step()) throw AppError("INVALID_STATUS", "该收付款记录已撤销");
        }
        std::vector<SettlementAllocationInput> given_back;
        {
            // This includes what apply_unallocated added after the settlement was made.
            // Allocations of 700 and -300 are given back as -700 and 300.
            Stmt st(c, R"(SELECT entry_id, amount_cents FROM settlement_allocation WHERE settlement_id = ?;)");
            st.bind_int(1, id);
            while (st.step()) given_back.push_back({st.column_int(0), -st.column_int(1)});
        }
        // The counter row carries today's date, not the original's, so it does not change the
        // balances of days before today.
        counter.settled_on = today_text();
        counter.id = generate_id();
        counter.settle_no = next_settle_no(c, counter.settled_on, original.direction);
        // The direction is kept and the amount negated. Undoing a receipt of 500 thus lowers the
        // inflow by 500 instead of adding an outflow, and the counter row's number has the same
        // prefix as the original's.
        counter.direction = original.direction;
        counter.partner_key = original.partner_key;
        counter.partner_name = original.partner_name;
        counter.amount_cents = -original.amount_cents;
        counter.reverses_id = original.id;
        counter.note = "撤销 " + original.settle_no;
        counter.account_id = original.account_id;
        counter.method = original.method;
        counter.operator_name = original.operator_name.empty() ? current_actor() : original.operator_name;
        insert_settlement(c, counter);
        // The entry checks are skipped on purpose of the rule: a fully settled entry has nothing
        // open, and checked_entries would refuse to give its allocation back.
        allocate(c, counter.id, given_back);
        audit(c, "reverse", "settlement", counter.id, counter.settle_no,
              nlohmann::json{{"reverses", original.settle_no}}.dump());
    });
    return counter;
}

SettlementRow SettlementService::apply_unallocated(std::int64_t id,
                                                  const std::vector<SettlementAllocationInput>& allocations) {
    // An empty list is refused before the write begins; the use of entries.front() below depends
    // on it.
    if (allocations.empty()) invalid("请勾选要冲抵的单据");
    SettlementRow row;
    db_.write([&](sqlite3* c) {
        {
            Stmt st(c, std::string("SELECT ") + kRowColumns + " FROM settlement WHERE id = ?;");
            st.bind_int(1, id);
            if (!st.step()) throw AppError("NOT_FOUND", "收付款记录不存在");
            row = read_row(st);
        }
        // Read inside this write, so the amount left already counts what earlier calls applied.
        const std::int64_t unallocated = row.unallocated_cents;
        if (row.reverses_id != 0 || row.amount_cents < 0) invalid("撤销记录不能用于冲抵");
        {
            Stmt st(c, R"(SELECT settle_no FROM settlement WHERE reverses_id = ? LIMIT 1;)");
            st.bind_int(1, id);
            if (st.step()) {
                throw AppError("INVALID_STATUS", "收付款 " + row.settle_no + " 已被 " + st.column_text(0) + " 撤销，不能再冲抵单据");
            }
        }
        // Filled in just far enough for the shared checks, which do not look at the account,
        // method or date.
        SettlementCreateInput in;
        in.direction = row.direction;
        in.amount_cents = unallocated;
        in.allocations = allocations;
        const std::vector<SettleEntry> entries = checked_entries(c, in);
        // With this test the entries lie on the settlement's own side, so require_money_way takes
        // its same-side branch: the net may not fall below 0, and the equality for refunds does
        // not come into play.
        if (entries.front().direction != row.direction) invalid("只能核销同一方向的单据");
        require_money_way(in, entries);
        require_one_counterparty(c, row.partner_key, entries);
        Int128 applied = 0;
        for (const SettlementAllocationInput& a : allocations) applied += a.amount_cents;
        // The limit is on the net: with 500 left, allocations of 800 and -300 apply 500 and pass,
        // while 800 alone is refused.
        if (applied > unallocated) {
            throw AppError("SETTLE_OVER", "冲抵合计 " + format_cents(static_cast<std::int64_t>(applied)) + " 元超过收付款 " +
                                              row.settle_no + " 未分摊的 " + format_cents(unallocated) +
                                              " 元，请减少勾选的单据或本次分摊");
        }
        allocate(c, row.id, allocations);
        // `row` was read before the allocation, so what is left is worked out here for the answer.
        // The cast keeps the value, as `applied` lies between 0 and `unallocated` by now.
        row.unallocated_cents = unallocated - static_cast<std::int64_t>(applied);
        audit(c, "apply", "settlement", row.id, row.settle_no,
              nlohmann::json{{"amount_cents", static_cast<std::int64_t>(applied)}, {"entries", allocations.size()}}.dump());
    });
    return row;
}

std::vector<SettlementRow> SettlementService::list(int direction, std::string_view partner_key, int side) const {
    std::vector<SettlementRow> rows;
    db_.read([&](sqlite3* c) {
        const PartnerKeyFilter keys(c, partner_key);
        // A direction or side of 0 switches its condition off, which is why both values are bound
        // twice. These four placeholders come before those of the key filter, whose binding
        // therefore starts at 5; a placeholder added in front moves that number.
        Stmt st(c, std::string("SELECT ") + kRowColumns + " FROM settlement s WHERE (? = 0 OR direction = ?) AND (? = 0 OR " +
                       std::string(kSettlementSideSql) + " = ?)" + keys.sql() + " ORDER BY settled_on DESC, id DESC;");
        st.bind_int(1, direction).bind_int(2, direction).bind_int(3, side).bind_int(4, side);
        keys.bind(st, 5);
        while (st.step()) rows.push_back(read_row(st));
    });
    return rows;
}

// Starts from the opening balance, adds the movements before `from`, and then walks the period row
// by row with a running balance. Account 0 has no opening amount and starts at 0.
std::vector<FundLedgerRow> SettlementService::ledger(std::int64_t account_id, std::string_view from,
                                                     std::string_view to) const {
    const std::int64_t account = account_id < 0 ? -1 : account_id;
    std::vector<FundLedgerRow> rows;
    db_.read([&](sqlite3* c) {
        std::int64_t balance = 0;
        if (account < 0) {
            Stmt st(c, R"(SELECT COALESCE(SUM(opening_cents), 0) FROM fund_account WHERE is_deleted = 0;)");
            // An aggregate without GROUP BY gives one row even over an empty table, so the result
            // of step is not tested.
            st.step();
            balance = st.column_int(0);
        } else if (account > 0) {
            // Deleted accounts are not filtered out here, so the ledger of one can still be read
            // by its id.
            Stmt st(c, R"(SELECT opening_cents FROM fund_account WHERE id = ?;)");
            st.bind_int(1, account);
            if (!st.step()) throw AppError("NOT_FOUND", "资金账户不存在");
            balance = st.column_int(0);
        }
        // Example: an opening of 1000 with earlier receipts of 500 and payments of 200 gives 1300
        // as the balance brought forward.
        if (!from.empty()) {
            SqlConditions before = account_condition(account);
            before.add("settled_on < ?", std::string(from));
            Stmt st(c, R"(SELECT COALESCE(SUM(CASE WHEN direction = 1 THEN amount_cents ELSE -amount_cents END), 0) FROM settlement)" + before.where + ";");
            before.bind(st);
            st.step();
            balance = checked_add(balance, st.column_int(0));
        }
        // This row is present even when the period has no movements. Its date is empty when no
        // `from` was given.
        FundLedgerRow opening;
        opening.opening = true;
        opening.settled_on = std::string(from);
        opening.note = "期初余额";
        opening.balance_cents = balance;
        rows.push_back(std::move(opening));

        SqlConditions period = account_condition(account);
        if (!from.empty()) period.add("settled_on >= ?", std::string(from));
        if (!to.empty()) period.add("settled_on <= ?", std::string(to));
        // The order matters to the result, since each balance builds on the row before; the id
        // settles the order within a day.
        Stmt st(c, R"(SELECT settled_on, settle_no, partner_name, method, operator, note, direction, amount_cents, reverses_id FROM settlement)" + period.where + " ORDER BY settled_on, id;");
        period.bind(st);
        while (st.step()) {
            FundLedgerRow r;
            r.settled_on = st.column_text(0);
            r.settle_no = st.column_text(1);
            r.partner_name = st.column_text(2);
            r.method = st.column_text(3);
            r.operator_name = st.column_text(4);
            r.note = st.column_text(5);
            r.direction = static_cast<int>(st.column_int(6));
            r.reverses_id = st.column_int(8);
            const std::int64_t amount = st.column_int(7);
            // The income and expense columns show amounts without a sign. A reversed receipt of
            // 500 appears as income of 500, and its reverses_id tells it from a real one.
            const std::int64_t magnitude = amount < 0 ? checked_sub(0, amount) : amount;
            (r.direction == 1 ? r.income_cents : r.expense_cents) = magnitude;
            // The signed amount is used here, not the magnitude: after a balance of 1300, the
            // counter row of a receipt of 500 gives 800, and that of a payment of 200 would give
            // 1500.
            balance = r.direction == 1 ? checked_add(balance, amount) : checked_sub(balance, amount);
            r.balance_cents = balance;
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

std::vector<FundBalanceRow> SettlementService::account_balances(std::string_view as_of) const {
    // Dates are compared as text, and this one sorts at or after any YYYY-MM-DD date, so an empty
    // `as_of` takes in all of them.
    const std::string last_day = as_of.empty() ? "9999-12-31" : std::string(as_of);
    std::vector<FundBalanceRow> rows;
    auto net = [](const FundBalanceRow& r) {
        return checked_sub(checked_add(r.opening_cents, r.inflow_cents), r.outflow_cents);
    };
    db_.read([&](sqlite3* c) {
        {
            // The date limit stands in the join, not in WHERE, so that an account without
            // settlements up to that day still appears, with sums of 0. In WHERE it would drop
            // such accounts.
            Stmt st(c, R"(SELECT a.id, a.code, a.name, a.kind, a.opening_cents, COALESCE(SUM(CASE WHEN s.direction = 1 THEN s.amount_cents ELSE 0 END), 0), COALESCE(SUM(CASE WHEN s.direction = -1 THEN s.amount_cents ELSE 0 END), 0) FROM fund_account a LEFT JOIN settlement s ON s.account_id = a.id AND s.settled_on <= ? WHERE a.is_deleted = 0 GROUP BY a.id ORDER BY a.sort_order, a.id;)");
            st.bind_text(1, last_day);
            while (st.step()) {
                // Filled by position; the last 0 holds the place of the balance, which is computed
                // from the other amounts on the next line.
                FundBalanceRow r{st.column_int(0), st.column_text(1), st.column_text(2), st.column_text(3),
                                 st.column_int(4), st.column_int(5),  st.column_int(6),  0};
                r.balance_cents = net(r);
                rows.push_back(std::move(r));
            }
        }
        Stmt st(c, R"(SELECT COUNT(*), COALESCE(SUM(CASE WHEN direction = 1 THEN amount_cents ELSE 0 END), 0), COALESCE(SUM(CASE WHEN direction = -1 THEN amount_cents ELSE 0 END), 0) FROM settlement WHERE account_id = 0 AND settled_on <= ?;)");
        st.bind_text(1, last_day);
        // The count decides, not the sums: settlements without an account that cancel out to 0
        // still get their row, and with none at all the row is left out.
        if (st.step() && st.column_int(0) > 0) {
            FundBalanceRow r{0, "", "未指定账户", "OTHER", 0, st.column_int(1), st.column_int(2), 0};
            r.balance_cents = net(r);
            rows.push_back(std::move(r));
        }
    });
    return rows;
}

}  // namespace vantri
