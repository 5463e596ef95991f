// Stock at and below zero on a real database: every ordinary event is booked whatever its
// cost works out at, a pair at or below quantity 0 is left holding no value, what a move
// gives to the cost of goods is kept on its ledger row, and the cost check replays all of
// it to the book on either cost basis.
#include "approval_fixture.h"

#include "documents/cost_recalc.h"

#include <cstdint>
#include <functional>
#include <utility>

namespace vantri::test {
namespace {

// A database of its own with the document seed, on one cost basis: documents of one line
// typed with 13 % tax included in the price, so that the two bases value them apart.
class World {
public:
    explicit World(const std::string& basis, bool negative_stock = false) {
        setting("cost_basis", basis);
        if (negative_stock) setting("allow_negative_stock", "1");
    }

    DocInput input(const std::string& type, std::int64_t units, std::int64_t price, std::int64_t item = 1,
                   std::int64_t warehouse = 1) const {
        DocInput in;
        in.doc_type = type;
        in.warehouse_id = warehouse;
        in.doc_date = "2025-03-07";
        DocLineInput l;
        l.item_id = item;
        l.qty = units * kUnit;
        l.price_cents = price;
        l.tax_rate_bp = 1300;
        l.price_includes_tax = true;
        in.lines.push_back(l);
        if (type == "PUR_IN" || type == "PUR_RET") in.partner_id = seed.supplier;
        if (type == "SAL_OUT" || type == "SAL_RET") in.partner_id = seed.customer;
        if (type == "STK_TRF") in.target_warehouse_id = warehouse == seed.w2 ? seed.main_warehouse : seed.w2;
        return in;
    }
    // Saved with approval; answers the document id.
    std::int64_t booked(const std::string& type, std::int64_t units, std::int64_t price, std::int64_t item = 1,
                        std::int64_t warehouse = 1) {
        return engine.save_and_approve(input(type, units, price, item, warehouse), false).id;
    }
    // "qty/amount" of the pair, "0/0" without a row.
    std::string balance(std::int64_t warehouse, std::int64_t item = 1) const {
        return mdb.query_text("SELECT COALESCE((SELECT qty || '/' || amount_cents FROM stock_balance WHERE warehouse_id = " +
                              std::to_string(warehouse) + " AND item_id = " + std::to_string(item) + "), '0/0')");
    }
    // "biz_type qty amount cost_diff" of the document's rows in writing order.
    std::vector<std::string> rows_of(std::int64_t doc_id) {
        return sql_rows(mdb.db(), "SELECT biz_type || ' ' || qty || ' ' || amount_cents || ' ' || "
                                  "COALESCE(cost_diff_cents, '-') FROM stock_ledger WHERE doc_id = " +
                                      std::to_string(doc_id) + " ORDER BY id");
    }
    // What the cost check lists: "warehouse:item amount_diff" of each difference.
    std::vector<std::string> listed() {
        std::vector<std::string> out;
        for (const CostRecalcDifference& d : CostRecalcService(mdb.db()).recalculate(0, 0).differences) {
            out.push_back(std::to_string(d.warehouse_id) + ":" + std::to_string(d.item_id) + " " +
                          std::to_string(d.qty_diff) + "/" + std::to_string(d.amount_diff_cents));
        }
        return out;
    }
    // The stock's value and what the ledger gave to the cost of goods: the value that left
    // the stock by sales documents and the cost differences of every other move.
    std::string value_and_cost_of_goods() const {
        return mdb.query_text(
            "SELECT (SELECT COALESCE(SUM(amount_cents), 0) FROM stock_balance) || '/' || "
            "(SELECT COALESCE(SUM(CASE WHEN h.doc_type IN ('SAL_OUT', 'SAL_RET') THEN -l.amount_cents "
            "ELSE COALESCE(l.cost_diff_cents, 0) END), 0) FROM stock_ledger l JOIN doc_header h ON h.id = l.doc_id)");
    }

    MigratedDb mdb;
    DocumentSeed seed = seed_document_world(mdb.db());
    DocumentEngine engine{mdb.db(), "warn"};

private:
    void setting(const std::string& key, const std::string& value) {
        sql_write(mdb.db(), "INSERT OR REPLACE INTO app_setting (key, value, updated_at, updated_by) VALUES ('" + key +
                                "', '" + value + "', '2025-01-01 00:00:00', 'test');");
    }
};

constexpr const char* kBases[] = {"INCLUSIVE", "NET"};

// A sale of all the stock of a pair and its return: booked however it is saved and
// wherever the item's other stock is, back at the cost it left at, so the stock's value
// and the cost of goods are those before the sale; below zero, the return covers the
// goods sold past zero at that cost.
TEST(ZeroStock, ASaleOfAllTheStockAndItsReturnAreBookedAndLeaveTheValueAsBefore) {
    struct Case {
        const char* shape;
        bool negative_stock;
        std::int64_t sold;   // units sold of the 10 received
        bool as_draft;       // the return saved as a draft and approved from its row
        bool stock_elsewhere;
        std::int64_t returned;
        std::string after;   // the pair after the return, under INCLUSIVE
    };
    const Case cases[] = {
        {"saved with approval", false, 10, false, false, 10, "100000/11300"},
        {"as a draft approved from its row", false, 10, true, false, 10, "100000/11300"},
        {"with stock in another warehouse", false, 10, false, true, 10, "100000/11300"},
        {"a part of it", false, 10, false, false, 4, "40000/4520"},
        {"into a pair below zero", true, 12, false, false, 1, "-10000/0"},
        {"all of a sale past zero", true, 12, false, false, 12, "100000/11300"},
    };
    for (const char* basis : kBases) {
        for (const Case& c : cases) {
            const std::string where = std::string(basis) + " " + c.shape;
            World w(basis, c.negative_stock);
            w.booked("PUR_IN", 10, 1130);
            if (c.stock_elsewhere) w.booked("PUR_IN", 5, 2260, 1, w.seed.w2);
            const std::string before = w.value_and_cost_of_goods();
            w.booked("SAL_OUT", c.sold, 3000);
            const DocInput ret = w.input("SAL_RET", c.returned, 3000);
            std::int64_t id = 0;
            if (c.as_draft) {
                id = w.engine.save_draft(ret).id;
                w.engine.approve(id, false, 0);
            } else {
                id = w.engine.save_and_approve(ret, false).id;
            }
            EXPECT_EQ(w.rows_of(id).size(), 1u) << where;
            if (std::string(basis) == "INCLUSIVE") {
                EXPECT_EQ(w.balance(1), c.after) << where;
            }
            if (c.returned == c.sold) {
                EXPECT_EQ(w.value_and_cost_of_goods(), before) << where;
            }
            EXPECT_EQ(w.listed(), std::vector<std::string>{}) << where;
        }
    }
}

TEST(ZeroStock, AReturnIntoAPairBelowZeroCoversTheGoodsSoldPastZeroAtTheCostTheyLeftAt) {
    World w("INCLUSIVE", true);
    w.booked("PUR_IN", 10, 1200);
    w.booked("SAL_OUT", 12, 3000);  // takes the 120.00 of the 10, the 2 past zero at nothing
    EXPECT_EQ(w.balance(1), "-20000/0");
    // The sale's 10 on hand left at 12.00 a unit: the returned unit covers one sold past zero.
    EXPECT_EQ(w.rows_of(w.booked("SAL_RET", 1, 3000)), std::vector<std::string>{"SAL_RET 10000 0 1200"});
    EXPECT_EQ(w.balance(1), "-10000/0");
    // The next covers the other and brings one back worth what it left at.
    EXPECT_EQ(w.rows_of(w.booked("SAL_RET", 2, 3000)), std::vector<std::string>{"SAL_RET 20000 1200 1200"});
    EXPECT_EQ(w.balance(1), "10000/1200");
    EXPECT_EQ(w.listed(), std::vector<std::string>{});
}

// A return into a pair the item never left takes the item's latest unit cost in any
// warehouse; an item that never had one comes back at nothing.
TEST(ZeroStock, AReturnWhereTheItemNeverLeftTakesItsLatestCostElsewhere) {
    World w("INCLUSIVE");
    w.booked("PUR_IN", 4, 2825, 1, w.seed.w2);  // 4 worth 113.00 in 二号仓
    EXPECT_EQ(w.rows_of(w.booked("SAL_RET", 2, 3000)), std::vector<std::string>{"SAL_RET 20000 5650 0"});
    EXPECT_EQ(w.rows_of(w.booked("SAL_RET", 1, 3000, w.seed.item_b)), std::vector<std::string>{"SAL_RET 10000 0 0"});
    EXPECT_EQ(w.balance(1, w.seed.item_b), "10000/0");
    EXPECT_EQ(w.listed(), std::vector<std::string>{});
}

// With negative stock allowed, every issue of an item past zero is booked at nothing, and
// the receipt that covers them gives their share of its value to the cost of goods: over
// the run no cost is lost or counted twice, and the check lists nothing.
TEST(ZeroStock, IssuesPastZeroAreBookedAndTheCoveringReceiptGivesTheirCostToTheCostOfGoods) {
    for (const char* basis : kBases) {
        World w(basis, true);
        const std::int64_t item = w.seed.item_b;  // never received
        EXPECT_EQ(w.rows_of(w.booked("SAL_OUT", 2, 3000, item)), std::vector<std::string>{"SAL_OUT -20000 0 0"}) << basis;
        EXPECT_EQ(w.rows_of(w.booked("SAL_OUT", 1, 3000, item)), std::vector<std::string>{"SAL_OUT -10000 0 0"}) << basis;
        EXPECT_EQ(w.rows_of(w.booked("OTH_OUT", 1, 0, item)), std::vector<std::string>{"OTH_OUT -10000 0 0"}) << basis;
        EXPECT_EQ(w.balance(1, item), "-40000/0") << basis;
        EXPECT_EQ(w.value_and_cost_of_goods(), "0/0") << basis;

        // 10 at 11.30 with tax: 113.00 (100.00 net), 4 of them covering the goods issued.
        const std::int64_t receipt = w.booked("PUR_IN", 10, 1130, item);
        const bool net = std::string(basis) == "NET";
        EXPECT_EQ(w.rows_of(receipt), std::vector<std::string>{net ? "PUR_IN 100000 6000 4000" : "PUR_IN 100000 6780 4520"})
            << basis;
        EXPECT_EQ(w.balance(1, item), net ? "60000/6000" : "60000/6780") << basis;
        EXPECT_EQ(w.value_and_cost_of_goods(), net ? "6000/4000" : "6780/4520") << basis;
        EXPECT_EQ(w.listed(), std::vector<std::string>{}) << basis;

        // A sale of the rest, reversed, brings its goods back at what it took.
        w.engine.reverse(w.booked("SAL_OUT", 6, 3000, item), -1);
        EXPECT_EQ(w.balance(1, item), net ? "60000/6000" : "60000/6780") << basis;
        EXPECT_EQ(w.listed(), std::vector<std::string>{}) << basis;
    }
}

// The last goods of a pair sent back to the supplier at a receipt's price above or below
// their average: the pair is left at nothing, the difference is the return's cost
// difference, and the check lists nothing.
TEST(ZeroStock, TheLastGoodsReturnedToTheSupplierLeaveNoValueBehind) {
    struct Case {
        std::int64_t price;
        std::vector<std::string> rows;  // under INCLUSIVE
    };
    const Case cases[] = {
        {1200, {"PUR_RET -80000 -8800 -800"}},  // 96.00 back for goods worth 88.00
        {1000, {"PUR_RET -80000 -8800 800"}},   // 80.00 back for goods worth 88.00
    };
    for (const char* basis : kBases) {
        for (const Case& c : cases) {
            const std::string where = std::string(basis) + " " + std::to_string(c.price);
            World w(basis);
            w.booked("PUR_IN", 10, 1000);
            w.booked("PUR_IN", 10, 1200);
            w.booked("SAL_OUT", 12, 3000);
            const std::string before = w.value_and_cost_of_goods();
            const std::int64_t ret = w.booked("PUR_RET", 8, c.price);
            if (std::string(basis) == "INCLUSIVE") {
                EXPECT_EQ(before, "8800/13200") << where;
                EXPECT_EQ(w.rows_of(ret), c.rows) << where;
            }
            EXPECT_EQ(w.balance(1), "0/0") << where;
            EXPECT_EQ(w.listed(), std::vector<std::string>{}) << where;

            // Reversed, the return puts the goods back at the value they had.
            w.engine.reverse(ret, -1);
            EXPECT_EQ(w.value_and_cost_of_goods(), before) << where;
            EXPECT_EQ(w.listed(), std::vector<std::string>{}) << where;
        }
    }
}

// Moves that leave a pair at quantity 0 leave it at value 0: the reversal of a receipt or
// of a transfer after the average moved, and, with negative stock allowed, a receipt or a
// count bringing a pair below zero exactly to 0 (at a typed price or at 0.00).
TEST(ZeroStock, AMoveLeavingAPairAtZeroLeavesItAtValueZero) {
    struct Case {
        const char* shape;
        bool negative_stock;
        std::function<std::int64_t(World&)> moves;  // answers the document whose move leaves 0
        std::string pair;                           // "warehouse:item" left at 0
        std::vector<std::string> rows;              // of that document under INCLUSIVE
    };
    const Case cases[] = {
        {"a receipt reversed after a dearer one", false,
         [](World& w) {
             const std::int64_t first = w.booked("PUR_IN", 10, 1000);
             w.booked("PUR_IN", 10, 2000);
             w.booked("SAL_OUT", 10, 3000);  // 10 left worth 150.00
             w.engine.reverse(first, -1);
             return first;
         },
         "1:1", {"PUR_IN 100000 10000 0", "REVERSE -100000 -15000 5000"}},
        {"a transfer reversed after the target's average moved", false,
         [](World& w) {
             w.booked("PUR_IN", 10, 1000);
             const std::int64_t transfer = w.booked("STK_TRF", 7, 0);
             w.booked("PUR_IN", 3, 2000, 1, w.seed.w2);
             w.booked("SAL_OUT", 3, 3000, 1, w.seed.w2);  // 7 left worth 91.00 in 二号仓
             w.engine.reverse(transfer, -1);
             return transfer;
         },
         "2:1",
         {"STK_TRF -70000 -7000 0", "STK_TRF_IN 70000 7000 0", "REVERSE 70000 7000 0",
          "STK_TRF_IN_REVERSE -70000 -9100 2100"}},
        {"a receipt of exactly the missing goods", true,
         [](World& w) {
             w.booked("SAL_OUT", 2, 3000);
             return w.booked("PUR_IN", 2, 1000);
         },
         "1:1", {"PUR_IN 20000 0 2000"}},
        {"a count to 0 at a typed price", true,
         [](World& w) {
             w.booked("SAL_OUT", 2, 3000);
             return w.booked("STK_CNT", 0, 1000);
         },
         "1:1", {"STK_CNT_IN 20000 0 2000"}},
        {"a count to 0 at 0.00", true,
         [](World& w) {
             w.booked("SAL_OUT", 2, 3000);
             return w.booked("STK_CNT", 0, 0);
         },
         "1:1", {"STK_CNT_IN 20000 0 0"}},
    };
    for (const char* basis : kBases) {
        for (const Case& c : cases) {
            const std::string where = std::string(basis) + " " + c.shape;
            World w(basis, c.negative_stock);
            const std::int64_t doc = c.moves(w);
            const std::int64_t warehouse = c.pair[0] - '0';
            EXPECT_EQ(w.balance(warehouse), "0/0") << where;
            if (std::string(basis) == "INCLUSIVE") {
                EXPECT_EQ(w.rows_of(doc), c.rows) << where;
            }
            EXPECT_EQ(w.listed(), std::vector<std::string>{}) << where;
        }
    }
}

// A pair below zero holds no value, so its cost cannot be adjusted.
TEST(ZeroStock, ACostAdjustmentOfAPairBelowZeroIsRefusedSayingWhy) {
    World w("INCLUSIVE", true);
    w.booked("SAL_OUT", 2, 3000);
    DocInput adjust;
    adjust.doc_type = "CST_ADJ";
    adjust.doc_date = "2025-03-07";
    DocLineInput l;
    l.item_id = 1;
    l.warehouse_id = 1;
    l.adjust_cents = 500;
    l.adjust_reason = "运费分摊";
    adjust.lines.push_back(l);
    EXPECT_EQ(app_error_of([&] { w.engine.save_and_approve(adjust, false); }),
              "INVALID_INPUT 第 1 行 A001 商品A 结存为负（-2），负库存没有结存金额，不能调整成本：请先入库补足库存后再调整");
    EXPECT_EQ(w.balance(1), "-20000/0");
}

// A price of 0 typed on a purchase, a purchase return or a count surplus left on hand is
// refused naming the price, and nothing is written; an other receipt at 0 is booked.
TEST(ZeroStock, APriceOfZeroWhereTheLineCarriesTheCostIsRefusedNamingThePrice) {
    World w("INCLUSIVE", true);
    w.booked("PUR_IN", 3, 1000);
    const std::string before = w.mdb.query_text("SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM doc_header) FROM stock_ledger");
    const std::pair<DocInput, const char*> cases[] = {
        {w.input("PUR_IN", 2, 0), "STOCK_PRICE_ZERO 第 1 行 A001 商品A 的单价为 0，采购入库单按单价计成本，请填写单价后再保存"},
        {w.input("PUR_RET", 1, 0), "STOCK_PRICE_ZERO 第 1 行 A001 商品A 的单价为 0，采购退货单按单价计成本，请填写单价后再保存"},
        {w.input("STK_CNT", 5, 0, w.seed.item_b),
         "STOCK_PRICE_ZERO 第 1 行 B001 商品B 盘盈 5 的单价为 0，盘点后结存 5 将没有成本：请填写盘盈单价后再保存"},
    };
    for (const auto& [in, refusal] : cases) {
        EXPECT_EQ(app_error_of([&] { w.engine.save_and_approve(in, false); }), refusal);
        const std::int64_t draft = w.engine.save_draft(in).id;
        EXPECT_EQ(app_error_of([&] { w.engine.approve(draft, false, 0); }), refusal);
        w.engine.delete_draft(draft, -1);
    }
    EXPECT_EQ(w.mdb.query_text("SELECT COUNT(*) || '/' || (SELECT COUNT(*) FROM doc_header) FROM stock_ledger"), before);
    EXPECT_EQ(w.rows_of(w.booked("OTH_IN", 1, 0)), std::vector<std::string>{"OTH_IN 10000 0 0"});
    EXPECT_EQ(w.balance(1), "40000/3000");
}

// A long run of ordinary moves in a fixed pseudo-random order, on either basis, with
// negative stock allowed: whatever a move is refused for, every pair at or below quantity
// 0 holds nothing, and the cost check replays the ledger to the book.
TEST(ZeroStock, ARunOfOrdinaryMovesAndReversalsKeepsEveryRuleAndTheCheckListsNothing) {
    const char* types[] = {"PUR_IN", "PUR_RET", "SAL_OUT", "SAL_RET", "OTH_IN", "OTH_OUT", "STK_TRF", "STK_CNT"};
    for (const char* basis : kBases) {
        World w(basis, true);
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        const auto next = [&](std::uint64_t bound) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return static_cast<std::int64_t>((state >> 33) % bound);
        };
        std::vector<std::int64_t> booked;
        int refused = 0;
        for (int step = 0; step < 300; ++step) {
            const std::string type = types[next(8)];
            const std::int64_t item = 1 + next(2);
            const std::int64_t warehouse = 1 + next(2);
            try {
                if (!booked.empty() && next(6) == 0) {
                    const std::size_t at = static_cast<std::size_t>(next(booked.size()));
                    w.engine.reverse(booked[at], -1);
                    booked.erase(booked.begin() + static_cast<std::ptrdiff_t>(at));
                    continue;
                }
                booked.push_back(w.booked(type, next(6) + (type == "STK_CNT" ? 0 : 1), 100 + next(2000), item, warehouse));
            } catch (const AppError&) {
                ++refused;
            }
        }
        EXPECT_EQ(w.mdb.query_int("SELECT COUNT(*) FROM stock_balance WHERE qty <= 0 AND amount_cents <> 0"), 0) << basis;
        EXPECT_GT(w.mdb.query_int("SELECT COUNT(*) FROM stock_ledger WHERE cost_diff_cents <> 0"), 10) << basis;
        EXPECT_GT(w.mdb.query_int("SELECT COUNT(*) FROM stock_ledger WHERE biz_type LIKE '%REVERSE'"), 20) << basis;
        EXPECT_LT(refused, 100) << basis;
        EXPECT_EQ(w.listed(), std::vector<std::string>{}) << basis;
    }
}

}  // namespace
}  // namespace vantri::test
