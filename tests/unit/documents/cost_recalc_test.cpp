// The cost recalculation on a real database: one replay case per costing rule over
// planted ledger rows, agreement with everything approvals and reversals write, the
// purchase return under the NET basis, pairs found on one side only, filters, and the
// cost-adjustment draft made from a listed difference.
#include "approval_fixture.h"

#include "documents/cost_adjustment_drafts.h"
#include "documents/cost_recalc.h"

#include <optional>

namespace vantri::test {
namespace {

// Binds one recalculation service to the fixture's database, which approved() and engine also
// write to, so a test books documents or edits tables by SQL and then compares. The two tests that
// need a separate ledger per case build their own database and service, because all() reads only
// the fixture's.
class CostRecalc : public ApprovalTest {
protected:
    // "warehouse:item book_qty/book_amount replay_qty/replay_amount qty_diff/amount_diff"
    // of each listed difference.
    static std::vector<std::string> listed(const CostRecalcResult& r) {
        // Text makes a failed comparison readable and checks the order of the differences as well
        // as their values. The last pair of figures is replay minus book: a book of 1001 against a
        // replay of 1000 ends in "0/-1".
        std::vector<std::string> out;
        for (const CostRecalcDifference& d : r.differences) {
            out.push_back(std::to_string(d.warehouse_id) + ":" + std::to_string(d.item_id) + " " +
                          std::to_string(d.book_qty) + "/" + std::to_string(d.book_amount_cents) + " " +
                          std::to_string(d.replay_qty) + "/" + std::to_string(d.replay_amount_cents) + " " +
                          std::to_string(d.qty_diff) + "/" + std::to_string(d.amount_diff_cents));
        }
        return out;
    }
    // Zero for both the item and the warehouse means no filter, so the whole ledger is replayed.
    CostRecalcResult all() const { return recalc.recalculate(0, 0); }

    CostRecalcService recalc{mdb.db()};
};

// A ledger row planted by SQL: its type, warehouse, document line (an index into the
// case's lines, or -1 for a line that no longer exists), whole units, stored amount and,
// for a row booked under the zero-stock rules, its cost difference.
struct Planted {
    const char* biz_type;
    std::int64_t warehouse;
    // Rows that share an index share a document line. That is how a transfer's in row is matched
    // with its out row, and a reversal with the row it reverses.
    int line;
    // Multiplied by kUnit on insert, so 3 here is 30000 in the ledger and in the expected text.
    // The amount below is in cents and goes in unscaled, with its sign.
    std::int64_t units;
    std::int64_t stored;
    // Left out, it is written as NULL, which is not the same as 0. A sales return on no stock
    // replays at nothing with NULL, but with 0 it takes the item's last known unit cost.
    std::optional<std::int64_t> cost_diff = std::nullopt;
};

TEST_F(CostRecalc, EachRuleReplaysItsRowsFromTheRunningBalanceOrTheLinePrice) {
    struct Case {
        const char* rule;
        // One draft line is made per price, so this needs an entry for each line index used in
        // rows. A price of 0 serves where the rule takes its cost from somewhere else.
        std::vector<std::int64_t> line_prices;
        std::vector<Planted> rows;
        std::vector<std::string> replayed;  // "warehouse replay_qty/replay_amount" of pairs not at 0/0
    };
    // Where the replay must work out a cost, the stored amount is often a misfit such as 1 or 5,
    // so copying it would show. In the first case 1000 over 3 units gives the issue 333 and leaves
    // 667; the stored -1 would leave 999. In the issue past zero, 1 unit worth 100 less 3 units
    // stands at -2 units and 0 cents. The receipt of 10 is worth 800 + 200, 2 of its units cover
    // the shortage, and 8 units stay at 800.
    const Case cases[] = {
        {"an issue takes the average share", {0, 0}, {{"PUR_IN", 1, 0, 3, 1000}, {"SAL_OUT", 1, 1, -1, -1}},
         {"1 20000/667"}},
        {"receipts and in rows without an out row keep their amounts", {0, 0, 0},
         {{"PUR_IN", 1, 0, 1, 777}, {"OTH_IN", 1, 1, 1, 5}, {"STK_TRF_IN", 1, 2, 1, 18}}, {"1 30000/800"}},
        {"a count surplus on stock at the average", {0, 0}, {{"PUR_IN", 1, 0, 3, 1000}, {"STK_CNT_IN", 1, 1, 2, 1}},
         {"1 50000/1667"}},
        {"a count surplus on no stock at the line price", {120}, {{"STK_CNT_IN", 1, 0, 5, 1}}, {"1 50000/600"}},
        {"a transfer in row takes its out row's cost", {0, 0},
         {{"PUR_IN", 1, 0, 3, 1000}, {"STK_TRF", 1, 1, -1, -1}, {"STK_TRF_IN", 2, 1, 1, 1}},
         {"1 20000/667", "2 10000/333"}},
        {"a sales return at the average", {0, 0}, {{"PUR_IN", 1, 0, 3, 1000}, {"SAL_RET", 1, 1, 1, 5}},
         {"1 40000/1333"}},
        {"a sales return booked before the zero-stock rules on no stock at nothing", {0}, {{"SAL_RET", 1, 0, 1, 5}},
         {"1 10000/0"}},
        {"an issue reversed at what the check gave the issue", {0, 0},
         {{"PUR_IN", 1, 0, 3, 1000}, {"SAL_OUT", 1, 1, -1, -1}, {"REVERSE", 1, 1, 1, 5}}, {"1 30000/1000"}},
        {"a count surplus reversed at its replayed cost", {120},
         {{"STK_CNT_IN", 1, 0, 5, 1}, {"STK_CNT_IN_REVERSE", 1, 0, -5, -1}}, {}},
        {"a transfer reversed: each row at what the check gave the row it reverses", {0, 0},
         {{"PUR_IN", 1, 0, 3, 1000},
          {"STK_TRF", 1, 1, -1, -1},
          {"STK_TRF_IN", 2, 1, 1, 1},
          {"STK_TRF_IN_REVERSE", 2, 1, -1, -1},
          {"REVERSE", 1, 1, 1, 5}},
         {"1 30000/1000"}},
        {"a sales return reversed at its replayed cost", {0, 0},
         {{"PUR_IN", 1, 0, 3, 1000}, {"SAL_RET", 1, 1, 1, 5}, {"REVERSE", 1, 1, -1, -1}}, {"1 30000/1000"}},
        {"a reversal whose reversed row is not in the ledger keeps its stored amount", {0, 0},
         {{"PUR_IN", 1, 0, 3, 1000}, {"REVERSE", 1, -1, -1, -300}, {"STK_CNT_IN_REVERSE", 1, 1, -1, -50}},
         {"1 10000/650"}},
        {"a purchase return at what its approval took out, whatever its line price", {0, 11300},
         {{"PUR_IN", 1, 0, 2, 22600}, {"PUR_RET", 1, 1, -1, -10000}}, {"1 10000/12600"}},
        {"a purchase return whose line is gone at what its approval took out", {0},
         {{"PUR_IN", 1, 0, 2, 1000}, {"PUR_RET", 1, -1, -1, -400}}, {"1 10000/600"}},
        {"an issue past zero at nothing, the receipt covering it keeps only the rest", {0, 0, 0},
         {{"PUR_IN", 1, 0, 1, 100, 0}, {"SAL_OUT", 1, 1, -3, -100, 0}, {"PUR_IN", 1, 2, 10, 800, 200}},
         {"1 80000/800"}},
        {"a sales return into an empty pair at the unit cost its item last left it at", {0, 0, 0},
         {{"PUR_IN", 1, 0, 2, 600, 0}, {"SAL_OUT", 1, 1, -2, -600, 0}, {"SAL_RET", 1, 2, 1, 300, 0}},
         {"1 10000/300"}},
        {"a sales return where the item never left the pair at its latest cost elsewhere", {0, 0},
         {{"PUR_IN", 2, 0, 4, 1000, 0}, {"SAL_RET", 1, 1, 1, 250, 0}}, {"1 10000/250", "2 40000/1000"}},
        {"the last goods returned above their value leave the pair at nothing", {0, 600},
         {{"PUR_IN", 1, 0, 2, 1000, 0}, {"PUR_RET", 1, 1, -2, -1000, -200}}, {}},
        {"a count shortage takes the average share", {0, 0}, {{"PUR_IN", 1, 0, 3, 1000}, {"STK_CNT_OUT", 1, 1, -1, -1}},
         {"1 20000/667"}},
        {"a cost adjustment keeps its amount", {0, 0}, {{"PUR_IN", 1, 0, 3, 1000}, {"CST_ADJ", 1, 1, 0, 500}},
         {"1 30000/1500"}},
    };
    for (const Case& c : cases) {
        // Each case needs an empty ledger and fresh numbering, since the planted rows use ids from
        // 1 and doc_id 1, and an earlier case's rows would change the running balance.
        MigratedDb fresh;
        seed_document_world(fresh.db());
        DocumentEngine e{fresh.db(), "warn"};
        // The document is saved but not approved. It supplies real doc_line rows with prices
        // without booking stock itself, so the ledger holds just the planted rows.
        DocInput lines = doc("PUR_IN");
        for (const std::int64_t price : c.line_prices) lines.lines.push_back(line(1, kUnit, price));
        const auto draft = e.save_draft(lines);
        // Ordering by line_no makes position n in this list the line created from line_prices[n],
        // which the planted indexes rely on.
        const std::vector<std::string> line_ids =
            sql_rows(fresh.db(), "SELECT id FROM doc_line WHERE doc_id = " + std::to_string(draft.id) + " ORDER BY line_no");
        std::string sql;
        // The planted rows all carry the same biz_time and created_at, so the rising id is what
        // records their order. Order matters here: an issue placed before its receipt would find
        // no average to take.
        std::int64_t id = 0;
        for (const Planted& r : c.rows) {
            // An index of -1 becomes an id that no line in this small database has. The at() call
            // throws if a case names a line it gave no price for.
            const std::string line_id = r.line < 0 ? "999999" : line_ids.at(static_cast<std::size_t>(r.line));
            sql += "INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, "
                   "amount_cents, created_at, cost_diff_cents) VALUES (" + std::to_string(++id) + ", 1, " + line_id + ", '" + r.biz_type +
                   "', '2025-03-07 10:00:00', " + std::to_string(r.warehouse) + ", 1, " +
                   std::to_string(r.units * kUnit) + ", " + std::to_string(r.stored) + ", '2025-03-07 10:00:00', " +
                   (r.cost_diff ? std::to_string(*r.cost_diff) : std::string("NULL")) + ");";
        }
        sql_write(fresh.db(), sql);

        const CostRecalcResult result = CostRecalcService(fresh.db()).recalculate(0, 0);
        std::vector<std::string> replayed;
        for (const CostRecalcDifference& d : result.differences) {
            // Only the ledger is planted, so the book side of a listed pair is zero and the replay
            // side is the full result. A pair that replays to 0/0 matches that and is not listed,
            // which is why a fully reversed surplus expects an empty list.
            EXPECT_EQ(d.book_qty + d.book_amount_cents, 0) << c.rule;
            replayed.push_back(std::to_string(d.warehouse_id) + " " + std::to_string(d.replay_qty) + "/" +
                               std::to_string(d.replay_amount_cents));
        }
        EXPECT_EQ(replayed, c.replayed) << c.rule;
        EXPECT_EQ(result.ledger_rows, static_cast<std::int64_t>(c.rows.size())) << c.rule;
    }
}

TEST_F(CostRecalc, AnEmptyDatabaseHasNothingToCompare) {
    const CostRecalcResult r = all();
    // These are counts, so a sum of zero means each of them is zero.
    EXPECT_EQ(r.ledger_rows + r.item_count + r.difference_count + r.qty_difference_count, 0);
    EXPECT_TRUE(r.differences.empty());
}

// Everything approval, conversion and reversal write under the INCLUSIVE basis replays
// to the stored balances, negative stock included.
TEST_F(CostRecalc, WhatApprovalsAndReversalsWroteAgreesWithTheBalances) {
    // 1003 cents over 10 units is 100.3 each, so issues from this stock have to round, and the
    // replay must round the same way to agree.
    stock_a(10, 1003);
    approved(purchase({line(2, 7 * kUnit, 129)}));
    const auto issue = approved(sale(3, 1));
    DocInput sales_return = one_line("SAL_RET", 1, 5000);
    sales_return.partner = "散客";
    const auto returned = approved(sales_return);
    DocInput purchase_return = one_line("PUR_RET", 1, 90);
    purchase_return.partner_id = seed.supplier;
    const auto sent_back = approved(purchase_return);
    DocInput transfer = one_line("STK_TRF", 3, 0);
    transfer.target_warehouse_id = seed.w2;
    const auto moved = approved(transfer);
    // A count document states the stock found, not the change. Counting 4 right after a count of 9
    // therefore books a shortage of 5.
    const auto surplus = approved(one_line("STK_CNT", 9, 1));
    const auto shortage = approved(one_line("STK_CNT", 4, 1));
    DocInput adjust = cost_adjustment(1);
    adjust.lines[0].adjust_cents = 77;
    const auto adjusted = approved(adjust);
    DocInput other_in = one_line("OTH_IN", 2, 55);
    approved(other_in);
    approved(one_line("OTH_OUT", 1, 0));
    DocInput order = one_line("SAL_ORDER", 2, 300);
    order.partner_id = seed.customer;
    const auto confirmed = approved(order);
    OrderConvertInput ask;
    // Converts one of the two ordered units. The order line's id is read back from the database
    // because the conversion refers to lines by id.
    ask.lines.push_back({scalar("SELECT id FROM doc_line WHERE doc_id = " + std::to_string(confirmed.id)), kUnit, -1});
    const auto converted = engine.convert_order(confirmed.id, ask);
    // Newest first, the opposite of the order in which they were approved. The other receipt and
    // the other issue are left booked, so the reversals run on a balance that has moved since.
    for (const std::int64_t id : {converted.out_doc_id, adjusted.id, shortage.id, surplus.id, moved.id, sent_back.id,
                                  returned.id, issue.id}) {
        engine.reverse(id, -1);
    }
    set("allow_negative_stock", "1");
    // By now 10 + 2 - 1 = 11 units of item 1 remain in the first warehouse. Issuing 30 takes it to
    // -19, and the receipt of 40 that follows has to cover those before it leaves 21 in stock.
    approved(sale(30, 1));
    approved(purchase({line(1, 40 * kUnit, 101)}));

    const CostRecalcResult r = all();
    EXPECT_EQ(listed(r), std::vector<std::string>{});
    EXPECT_EQ(r.ledger_rows, scalar("SELECT COUNT(*) FROM stock_ledger"));
    // Guards against an empty agreement: with few or no ledger rows the comparison above would
    // pass without proving much.
    EXPECT_GT(r.ledger_rows, 20);
    // Counts warehouse and item pairs, not distinct items: item 1 in two warehouses and item 2 in
    // one.
    EXPECT_EQ(r.item_count, 3);
}

// A purchase return replays at what its approval took out (its net amount under NET), and
// a reversal at what the check gave the row it reverses: on a pair with a return, every
// ordinary move and its reversal leave nothing listed, on either basis.
TEST_F(CostRecalc, ReturnsAndReversalsOnEitherBasisLeaveNothingListed) {
    for (const char* basis : {"NET", "INCLUSIVE"}) {
        MigratedDb fresh;
        const DocumentSeed s = seed_document_world(fresh.db());
        DocumentEngine e{fresh.db(), "warn"};
        // The engine already exists when the basis is stored, so the expected amounts below also
        // depend on approval reading the setting when it runs.
        sql_write(fresh.db(), std::string("INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) "
                                          "VALUES ('cost_basis', '") + basis + "', '2025-01-01 00:00:00', 'test');");
        // Returns the stored balance followed by any listed differences. Comparing it with a bare
        // "100000/10000" thus checks two things at once: the book value, and that the replay
        // agrees with it.
        const auto book_and_listed = [&] {
            std::string out = fresh.query_text("SELECT qty || '/' || amount_cents FROM stock_balance WHERE "
                                               "warehouse_id = 1 AND item_id = 1");
            for (const std::string& d : listed(CostRecalcService(fresh.db()).recalculate(0, 0))) out += " " + d;
            return out;
        };
        const auto one = [&](const std::string& type, std::int64_t units) {
            // 1130 with 13% tax included is 1000 net, so ten units cost 10000 under NET and 11300
            // under INCLUSIVE, and each unit returned takes out 1000 or 1130.
            DocInput in = doc(type, {line(1, units * kUnit, 1130)});
            in.lines[0].tax_rate_bp = 1300;
            in.lines[0].price_includes_tax = true;
            if (type == "PUR_IN" || type == "PUR_RET") in.partner_id = s.supplier;
            if (type == "SAL_OUT") in.partner = "散客";
            if (type == "STK_TRF") in.target_warehouse_id = s.w2;
            return e.save_and_approve(in, false).id;
        };
        const bool net = std::string(basis) == "NET";
        one("PUR_IN", 10);
        EXPECT_EQ(book_and_listed(), net ? "100000/10000" : "100000/11300") << basis;
        const std::int64_t first_return = one("PUR_RET", 1);
        EXPECT_EQ(book_and_listed(), net ? "90000/9000" : "90000/10170") << basis;
        e.reverse(first_return, -1);
        EXPECT_EQ(book_and_listed(), net ? "100000/10000" : "100000/11300") << basis;
        // This return stays booked, so the moves in the loop run on a pair that already has one.
        // Each is reversed at once, which is why the same 9-unit balance is expected every time.
        one("PUR_RET", 1);
        for (const char* type : {"SAL_OUT", "PUR_RET", "OTH_OUT", "STK_TRF"}) {
            e.reverse(one(type, 1), -1);
            EXPECT_EQ(book_and_listed(), net ? "90000/9000" : "90000/10170") << basis << " " << type;
        }
        e.reverse(one("STK_CNT", 7), -1);  // a shortage of 2
        EXPECT_EQ(book_and_listed(), net ? "90000/9000" : "90000/10170") << basis;
        // One receipt, the first return and its reversal, and the standing return make 4. Three
        // single-row moves with reversals add 6, the transfer adds 4 because it writes two rows
        // each way, and the count adds 2.
        EXPECT_EQ(fresh.query_int("SELECT COUNT(*) FROM stock_ledger"), 16) << basis;
    }
}

// A price typed without tax: under INCLUSIVE a purchase return leaves with its tax, as the
// receipt came in; under NET (or as releases before booked it) at its amount. Either
// replays as booked.
TEST_F(CostRecalc, APurchaseReturnTypedWithoutTaxReplaysAtTheValueItsBasisGave) {
    DocLineInput without_tax = line(1, kUnit, 1000);
    without_tax.price_includes_tax = false;
    // Three lines of 1000 before tax come to 3390 under INCLUSIVE, so each unit is carried at
    // 1130.
    approved(purchase({without_tax, without_tax, without_tax}));
    EXPECT_EQ(balance(1, 1), "30000/3390");
    DocInput ret = purchase({without_tax});
    ret.doc_type = "PUR_RET";
    const auto with_tax = approved(ret);
    EXPECT_EQ(ledger_of(with_tax.id), std::vector<std::string>{"PUR_RET|1|-10000|-1130"});
    set("cost_basis", "NET");
    // The same input is approved again with only the basis changed, and now takes out 1000 instead
    // of 1130.
    const auto at_amount = approved(ret);
    EXPECT_EQ(ledger_of(at_amount.id), std::vector<std::string>{"PUR_RET|1|-10000|-1000"});
    // The ledger now holds returns booked under both bases. Pricing both by the current setting
    // would take out 1000 for the first as well and list a difference of 130.
    EXPECT_EQ(listed(all()), std::vector<std::string>{});
}

TEST_F(CostRecalc, PairsOnOneSideOnlyAndFiltersAreCompared) {
    stock_a(3, 1000);
    approved(purchase({line(2, kUnit, 50)}));
    // A balance without ledger rows, a ledger pair without its balance, a value 1 cent high.
    sql_write(mdb.db(), R"(
        INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at)
        VALUES (2, 2, 20000, 300, '2025-01-01 00:00:00');
        DELETE FROM stock_balance WHERE warehouse_id = 1 AND item_id = 2;
        UPDATE stock_balance SET amount_cents = 1001 WHERE warehouse_id = 1 AND item_id = 1;)");
    const CostRecalcResult r = all();
    EXPECT_EQ(listed(r), (std::vector<std::string>{"1:1 30000/1001 30000/1000 0/-1", "1:2 0/0 10000/50 10000/50",
                                                   "2:2 20000/300 0/0 -20000/-300"}));
    EXPECT_EQ(r.item_count, 3);
    EXPECT_EQ(r.difference_count, 3);
    // Pair 1:1 differs by one cent but not in quantity, so it counts as a difference without being
    // a quantity difference.
    EXPECT_EQ(r.qty_difference_count, 2);
    EXPECT_EQ(r.differences[2].item_code + " " + r.differences[2].warehouse_name, "B001 二号仓");

    // The item comes first in the arguments and the warehouse second, the reverse of the
    // "warehouse:item" text.
    EXPECT_EQ(listed(recalc.recalculate(2, 0)),
              (std::vector<std::string>{"1:2 0/0 10000/50 10000/50", "2:2 20000/300 0/0 -20000/-300"}));
    // Two pairs are compared but only one ledger row is read, because pair 2:2 exists only as a
    // balance.
    EXPECT_EQ(recalc.recalculate(2, 0).ledger_rows, 1);
    EXPECT_EQ(listed(recalc.recalculate(0, 2)), std::vector<std::string>{"2:2 20000/300 0/0 -20000/-300"});
    EXPECT_EQ(listed(recalc.recalculate(1, 1)), std::vector<std::string>{"1:1 30000/1001 30000/1000 0/-1"});
    EXPECT_EQ(recalc.recalculate(-5, -1).item_count, 3);
    // The prefix is placed directly before each column name, hence the double space. Each
    // condition brings its own leading AND, so the text can follow an existing WHERE condition,
    // and ids of zero or below add nothing.
    EXPECT_EQ(recalc_filter(7, 0, " "), " AND  item_id = 7");
    EXPECT_EQ(recalc_filter(7, 2, "l."), " AND l.item_id = 7 AND l.warehouse_id = 2");
    EXPECT_EQ(recalc_filter(0, -3, "l."), "");
}

TEST_F(CostRecalc, ADraftAdjustsEachChosenPairByItsValueDifference) {
    stock_a(3, 1000);
    approved(purchase({line(2, kUnit, 50)}));
    sql_write(mdb.db(), R"(
        UPDATE stock_balance SET amount_cents = 1050 WHERE warehouse_id = 1 AND item_id = 1;
        UPDATE stock_balance SET amount_cents = 40 WHERE warehouse_id = 1 AND item_id = 2;)");
    // Each pick gives item, warehouse and reason. The adjustment is replay minus book: 1000 - 1050
    // = -50 and 50 - 40 = 10.
    const DocInput draft = cost_adjustment_draft(recalc, {{1, 1, "成本重算差异"}, {2, 1, "复核"}});
    EXPECT_EQ(draft.doc_type, "CST_ADJ");
    // The header names no warehouse because the picks may span several; each line carries its own.
    EXPECT_EQ(draft.warehouse_id, 0);
    ASSERT_EQ(draft.lines.size(), 2u);
    EXPECT_EQ(draft.lines[0].adjust_cents, -50);
    EXPECT_EQ(draft.lines[1].adjust_cents, 10);
    EXPECT_EQ(draft.lines[1].adjust_reason, "复核");
    EXPECT_EQ(draft.lines[1].warehouse_id, 1);
    EXPECT_EQ(draft.lines[1].tax_rate_bp, -1);

    // Each line carries the book quantity it was figured against.
    EXPECT_EQ(draft.lines[0].book_qty, 30000);
    EXPECT_EQ(draft.lines[1].book_qty, 10000);

    // Approved, the adjustment brings the book to the replay, which stays: the pair is
    // listed no more, and a difference arising later is a new one.
    const auto saved = engine.save_draft(draft);
    engine.approve(saved.id, false, 0);
    EXPECT_EQ(balance(1, 1), "30000/1000");
    // If the replay added this -50 the way it adds the planted CST_ADJ amount, it would fall to
    // 950 and the pair would be listed again.
    EXPECT_EQ(listed(all()), std::vector<std::string>{});
    sql_write(mdb.db(), "UPDATE stock_balance SET amount_cents = 990 WHERE warehouse_id = 1 AND item_id = 1;");
    EXPECT_EQ(listed(recalc.recalculate(1, 1)), std::vector<std::string>{"1:1 30000/990 30000/1000 0/10"});

    // Sets the book quantity to 40000 against a replay of 10000, for the refusal below: a cost
    // adjustment moves value only and cannot settle a quantity.
    sql_write(mdb.db(), "UPDATE stock_balance SET qty = 40000 WHERE warehouse_id = 1 AND item_id = 2;");
    struct Case {
        std::int64_t item;
        std::int64_t warehouse;
        const char* error;
    };
    // The last two rows show that zero is no wildcard in a pick, unlike in recalculate(), where it
    // lifts the filter.
    const Case cases[] = {
        {2, 1, "QTY_DIFF 数量差异请使用盘点单处理"},
        {1, 2, "NO_DIFFERENCE 该商品与仓库没有成本差异"},
        {0, 1, "NO_DIFFERENCE 该商品与仓库没有成本差异"},
        {1, 0, "NO_DIFFERENCE 该商品与仓库没有成本差异"},
    };
    for (const Case& c : cases) {
        // The first pick is valid, since pair 1:1 still differs by 10, so the error comes from the
        // second. One bad pick refuses the whole draft.
        const std::vector<CostDifferencePick> picks{{1, 1, "ok"}, {c.item, c.warehouse, "x"}};
        EXPECT_EQ(app_error_of([&] { cost_adjustment_draft(recalc, picks); }), c.error);
    }
}

TEST_F(CostRecalc, ADraftBodyNeedsAnObjectWithAtLeastOneLine) {
    for (const char* body : {R"({})", R"({"lines":[]})", R"({"lines":{}})", R"([{"item_id":1}])", R"("x")", "null"}) {
        EXPECT_EQ(app_error_of([&] { cost_difference_picks_from_json(nlohmann::json::parse(body)); }),
                  "INVALID_INPUT 请选择要生成调整单的差异行")
            << body;
    }
    // Missing fields get defaults: the item id becomes 0 and the reason the standard text. Parsing
    // accepts such a line; an item id of 0 is refused later, as NO_DIFFERENCE, when the draft is
    // made.
    const auto picks = cost_difference_picks_from_json(
        nlohmann::json::parse(R"({"lines":[{"item_id":3,"warehouse_id":2},{"reason":"复核"}]})"));
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(std::to_string(picks[0].item_id) + "/" + std::to_string(picks[0].warehouse_id) + "/" + picks[0].reason,
              "3/2/成本重算差异");
    EXPECT_EQ(std::to_string(picks[1].item_id) + "/" + picks[1].reason, "0/复核");
    // A line that is not an object raises the JSON library's own exception, not the application
    // error that a missing or empty list gives.
    EXPECT_THROW(cost_difference_picks_from_json(nlohmann::json::parse(R"({"lines":[1]})")), nlohmann::json::exception);
}

}  // namespace
}  // namespace vantri::test
