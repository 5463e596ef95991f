/*
 * Checks how an item's barcode list is cleaned, stored and kept unique across items. A replace
 * trims the list, refuses repeats and barcodes held by other items, stores the rest in order,
 * copies the first into item.barcode and writes an audit row. The tests therefore compare three
 * places after a change: the item_barcode rows, the item's own column and audit_log. The last
 * tests take the same uniqueness rule through the single-barcode check and through creating and
 * updating items.
 */
#include "masterdata/item_barcodes.h"

#include "masterdata/gen/master_tables.h"

#include "item_fixture.h"

#include <vector>

using namespace vantri;
using Strings = std::vector<std::string>;

namespace {

class ItemBarcodes : public test::ItemDbTest {
protected:
    // Two items without barcodes: 101 is mostly the one changed, 102 the other holder.
    void SetUp() override {
        plant_item(101, "A001");
        plant_item(102, "A002");
    }

    Strings stored(std::int64_t item_id) const {
        Strings out;
        for (const ItemBarcodeRow& row : item_barcodes(db_, item_id)) {
            // A star marks the primary row, so one comparison covers content, order and which
            // barcode is primary, as in "B2*", "A1".
            out.push_back(row.barcode + (row.is_primary ? "*" : ""));
        }
        return out;
    }
    std::string main_barcode(std::int64_t item_id) const {
        // Reads the copy in the item row, which could differ from the item_barcode rows if a
        // replace updated only one of them.
        return text("SELECT barcode FROM item WHERE id = " + std::to_string(item_id) + ";");
    }
};

}  // namespace

TEST(NormalizeBarcodes, TrimsOnlyAsciiBlanksDropsEmptiesAndRefusesRepeats) {
    // Blanks are trimmed before empties are dropped, so "   " disappears. "ABC" and "abc" both
    // stay because case counts.
    EXPECT_EQ(normalize_barcodes({" 6901 ", "\tABC\r\n", "", "   ", "abc"}), (Strings{"6901", "ABC", "abc"}));
    // Vertical tab, form feed and the ideographic space are not blanks; inner tabs stay.
    EXPECT_EQ(normalize_barcodes({"\v1\f", "\xE3\x80\x80" "2", "3\t4"}),
              (Strings{"\v1\f", "\xE3\x80\x80" "2", "3\t4"}));
    // Repeats are looked for after trimming: "X" and " X" differ as sent but both become X, and
    // the message shows the trimmed form.
    EXPECT_EQ(test::app_error_of([] { normalize_barcodes({"X", " X"}); }), "INVALID_INPUT 条码重复：X");
    EXPECT_EQ(test::app_error_of([] { normalize_barcodes({" A1 ", "B", "A1"}); }), "INVALID_INPUT 条码重复：A1");
}

TEST_F(ItemBarcodes, ReplaceStoresTheListInOrderWithTheFirstPrimaryAndMirrorsIt) {
    replace_item_barcodes(db_, 101, {" B2 ", "A1"});
    EXPECT_EQ(stored(101), (Strings{"B2*", "A1"}));
    EXPECT_EQ(main_barcode(101), "B2");

    // A1 and B2 are already stored for this item. Reordering them around a new C3 must not clash
    // with the item's own old rows.
    replace_item_barcodes(db_, 101, {"A1", "C3", "B2"});
    EXPECT_EQ(stored(101), (Strings{"A1*", "C3", "B2"}));
    EXPECT_EQ(main_barcode(101), "A1");

    // The item's own stamps stay; the replace is audited with the stored list.
    EXPECT_EQ(text("SELECT updated_at || ' ' || updated_by FROM item WHERE id = 101;"), "2024-01-01 08:00:00 seed");
    EXPECT_EQ(rows("SELECT action, entity, entity_id, entity_no, detail FROM audit_log ORDER BY id;"),
              (Strings{"update|item|101|A001|{\"barcodes\":[\"B2\",\"A1\"]}",
                       "update|item|101|A001|{\"barcodes\":[\"A1\",\"C3\",\"B2\"]}"}));
}

TEST_F(ItemBarcodes, AnEmptyOrBlankListClearsEveryBarcode) {
    replace_item_barcodes(db_, 101, {"A1", "B2"});
    // Each entry trims to nothing, so this is the same as sending an empty list. It is still
    // audited, with an empty array.
    replace_item_barcodes(db_, 101, {" ", "", "\t"});
    EXPECT_TRUE(stored(101).empty());
    EXPECT_EQ(main_barcode(101), "");
    EXPECT_EQ(text("SELECT detail FROM audit_log ORDER BY id DESC LIMIT 1;"), "{\"barcodes\":[]}");
}

TEST_F(ItemBarcodes, ABarcodeHeldByAnotherItemIsRefusedAndNothingChanges) {
    replace_item_barcodes(db_, 102, {"P2", "ABC"});
    // This item's barcode is only in item.barcode, with no item_barcode row, so a check of that
    // table alone would miss it.
    plant_item(103, "A003", "旧货", 0, "ONLYMAIN");
    plant_item(104, "A004", "已删", 0, "", 1);
    replace_item_barcodes(db_, 104, {"GONE"});
    replace_item_barcodes(db_, 101, {"KEEP"});
    // Counted after the setup, because the replaces above write audit rows themselves.
    const std::int64_t audits = scalar("SELECT COUNT(*) FROM audit_log;");

    struct Case {
        Strings list;
        std::string error;
    };
    const Case cases[] = {
        {{"NEW", "ABC"}, "DUPLICATE_BARCODE 条码已被商品占用：ABC（A002）"},   // another's secondary
        {{"P2"}, "DUPLICATE_BARCODE 条码已被商品占用：P2（A002）"},            // another's primary
        {{"ONLYMAIN"}, "DUPLICATE_BARCODE 条码已被商品占用：ONLYMAIN（A003）"},  // item.barcode only
        {{"GONE"}, "DUPLICATE_BARCODE 条码已被商品占用：GONE（A004）"},        // a deleted item's
        {{"NEW", "X", " X"}, "INVALID_INPUT 条码重复：X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(test::app_error_of([&] { replace_item_barcodes(db_, 101, c.list); }), c.error);
        // In the first case NEW is free and comes before the taken ABC, so a replace that stored
        // entries one by one without undoing them would show here.
        EXPECT_EQ(stored(101), (Strings{"KEEP*"}));
        EXPECT_EQ(main_barcode(101), "KEEP");
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), audits);

    // Bytes count: another case is another barcode. A deleted item's barcode is freed by
    // replacing that item's own list.
    replace_item_barcodes(db_, 101, {"abc", "KEEP"});
    replace_item_barcodes(db_, 104, {});
    // The same barcode was refused above while item 104 held it. It is accepted now that 104's
    // list is empty.
    replace_item_barcodes(db_, 101, {"GONE"});
    EXPECT_EQ(stored(101), (Strings{"GONE*"}));
}

TEST_F(ItemBarcodes, SendingTheCurrentListAgainSucceeds) {
    replace_item_barcodes(db_, 101, {"A1", "B2"});
    // The item's own rows do not count as taken, so saving an unchanged list is not an error.
    replace_item_barcodes(db_, 101, {"A1", "B2"});
    EXPECT_EQ(stored(101), (Strings{"A1*", "B2"}));
}

TEST_F(ItemBarcodes, AnUnknownItemIsNotFoundAndHasNoBarcodes) {
    EXPECT_EQ(test::app_error_of([&] { replace_item_barcodes(db_, 999, {"A1"}); }), "NOT_FOUND 商品不存在");
    // Reading an unknown item gives an empty list, while replacing its list throws.
    EXPECT_TRUE(item_barcodes(db_, 999).empty());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item_barcode;"), 0);
}

TEST_F(ItemBarcodes, EnsureBarcodeFreeIgnoresTheItemsOwnBarcodes) {
    replace_item_barcodes(db_, 101, {"A1", "B2"});
    db_.write([](sqlite3* conn) {
        // Returning without an exception is the pass: B2 belongs to 101 itself, and C3 belongs to
        // nobody.
        ensure_barcode_free(conn, 101, "B2");
        ensure_barcode_free(conn, 102, "C3");
        // Id 0 is not the holder's id, so nothing is exempt and B2 is reported as held by A001.
        EXPECT_EQ(test::app_error_of([&] { ensure_barcode_free(conn, 0, "B2"); }),
                  "DUPLICATE_BARCODE 条码已被商品占用：B2（A001）");
    });
}

namespace {

gen::ItemRow item_with_barcode(const std::string& code, const std::string& barcode) {
    gen::ItemRow row;
    row.code = code;
    row.name = "商品" + code;
    row.barcode = barcode;
    return row;
}

}  // namespace

TEST_F(ItemBarcodes, ItemCreateAndUpdateTakeNoBarcodeThatAnotherItemHolds) {
    // MAIN1 comes first and is copied into item.barcode, while SIDE1 exists only as a secondary
    // row. The two are refused with different errors below.
    replace_item_barcodes(db_, 101, {"MAIN1", "SIDE1"});
    plant_item(103, "A003", "已删", 0, "", 1);
    replace_item_barcodes(db_, 103, {"GONE"});
    gen::ItemService items(db_);

    const std::pair<std::string, std::string> cases[] = {
        {"MAIN1", "DUPLICATE_CODE 条码已存在: MAIN1"},  // a live item's main barcode
        {"SIDE1", "DUPLICATE_BARCODE 条码已被商品占用：SIDE1（A001）"},
        {"GONE", "DUPLICATE_BARCODE 条码已被商品占用：GONE（A003）"},
    };
    for (const auto& [barcode, error] : cases) {
        SCOPED_TRACE(barcode);
        // The "N-" prefix gives each attempted item a code of its own, so only the barcode can
        // clash, and the count below finds an item left by a failed create.
        EXPECT_EQ(test::app_error_of([&] { items.create(item_with_barcode("N-" + barcode, barcode)); }), error);
        EXPECT_EQ(test::app_error_of([&] { items.update(102, item_with_barcode("A002", barcode)); }), error);
    }
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item WHERE code LIKE 'N-%';"), 0);
    EXPECT_EQ(main_barcode(102), "");

    // An item may take one of its own barcodes as its main one, and items without a
    // barcode do not clash.
    items.update(101, item_with_barcode("A001", "SIDE1"));
    EXPECT_EQ(main_barcode(101), "SIDE1");
    items.create(item_with_barcode("N-EMPTY1", ""));
    // The second empty barcode is the real check, since a uniqueness rule that counted empty
    // values would refuse it.
    items.create(item_with_barcode("N-EMPTY2", ""));
    EXPECT_EQ(items.create(item_with_barcode("N-FREE", "FREE")).barcode, "FREE");
}
