/*
 * Checks how the item list is filtered, ordered and written as JSON. Query parameters become a
 * request, item_list_filter turns that into a filter, and list_items answers JSON text, which is
 * parsed back for comparison. The fixture plants a small category tree and a handful of items, and
 * the tests rely on their codes and positions in the answer. Other tests compare the raw text with
 * a separately built tree and read SQLite's query plans for barcode lookups. The last two cover
 * the lenient integer parser and the LIKE escaping on their own.
 */
#include "masterdata/item_list.h"

#include "core/db/stmt.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/item_categories.h"
#include "masterdata/master_store.h"

#include "item_fixture.h"

#include <sqlite3.h>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

using namespace vantri;
using Strings = std::vector<std::string>;
using Params = std::vector<std::pair<std::string, std::string>>;

namespace {

// The request keeps its parameters in a multimap, where equal keys stay in insertion order. The
// case with category_id given twice depends on that.
httplib::Request request(const Params& params) {
    httplib::Request req;
    for (const auto& [key, value] : params) req.params.emplace(key, value);
    return req;
}

class ItemList : public test::ItemDbTest {
protected:
    // Item ids and codes are in different orders, so sorting by id would be noticed. The names of
    // items 4 and 5 hold "%" and "_" to test that a keyword takes LIKE wildcards literally.
    void SetUp() override {
        ItemCategoryService categories(db_);
        parent_ = categories.create(0, "饮料", 0, true).id;
        child_a_ = categories.create(parent_, "碳酸", 0, true).id;
        child_b_ = categories.create(parent_, "果汁", 0, true).id;
        other_ = categories.create(0, "零食", 0, true).id;
        plant_item(1, "C-PARENT", "饮料本身", parent_);
        plant_item(2, "A-SODA", "可乐", child_a_, "6901");
        plant_item(3, "B-JUICE", "橙汁", child_b_);
        plant_item(4, "D-SNACK", "薯片 100%", other_);
        plant_item(5, "E-NONE", "无分类_一", 0);
        plant_item(6, "F-OFF", "停用", 0, "", 0, 0);
        plant_item(7, "G-GONE", "已删", parent_, "", 1);
        // plant_item fills item.barcode alone, so the item_barcode rows are added here. Item 7 is
        // deleted but gets one too, which gives the barcode filter something it must not find.
        replace_item_barcodes(db_, 2, {"6901", "ABC"});
        replace_item_barcodes(db_, 7, {"GONE"});
    }

    nlohmann::json listed(const ItemListFilter& filter = {}) { return nlohmann::json::parse(list_items(db_, filter)); }

    // The codes the list answers for these query parameters, in answer order.
    Strings codes(const Params& params) {
        Strings out;
        for (const auto& item : listed(item_list_filter(request(params)))) out.push_back(item["code"]);
        return out;
    }

    std::int64_t parent_ = 0, child_a_ = 0, child_b_ = 0, other_ = 0;
};

}  // namespace

TEST_F(ItemList, WithoutParametersListsEveryLiveItemByCodeWithItsBarcodes) {
    const nlohmann::json list = listed(item_list_filter(request({})));
    Strings got;
    for (const auto& item : list) got.push_back(item["code"]);
    // The deleted G-GONE is missing, but the disabled F-OFF is listed: status does not hide an
    // item.
    EXPECT_EQ(got, (Strings{"A-SODA", "B-JUICE", "C-PARENT", "D-SNACK", "E-NONE", "F-OFF"}));

    // Parsing and dumping again puts the keys in alphabetical order, so this pins the members and
    // their values, not the order in which list_items writes them.
    EXPECT_EQ(list[0].dump(),
              "{\"barcode\":\"6901\",\"barcodes\":[\"6901\",\"ABC\"],\"category_id\":" + std::to_string(child_a_) +
                  ",\"category_name\":\"碳酸\",\"code\":\"A-SODA\",\"id\":2,\"name\":\"可乐\",\"spec\":\"\","
                  "\"status\":true,\"tax_rate_bp\":1300,\"unit\":\"件\",\"unit_id\":1}");
    EXPECT_EQ(list[4]["category_name"], "");
    EXPECT_EQ(list[5]["status"], false);
    // An item.barcode without item_barcode rows still gives an empty list.
    exec("UPDATE item SET barcode = 'LEGACY' WHERE id = 3;");
    // Index 1 is B-JUICE, the item with id 3 that was just given a barcode.
    EXPECT_EQ(listed()[1]["barcodes"], nlohmann::json::array());
}

// The list's text is what the tree of the same rows gives through json_text, also for
// texts that need escapes or replacement (invalid UTF-8) and ids past a double's precision.
TEST_F(ItemList, TheWrittenTextIsTheTreesTextEvenForAwkwardRows) {
    // The explicit length keeps the third text from ending at its inner NUL. The 7 covers the six
    // characters and the literal's closing NUL, so the string holds two NUL bytes.
    const std::string awkward[] = {
        "引号\"与反斜杠\\", "控制\x01\x1f\t\n\r字符", std::string("nul\0in", 7), "\x7f", "中文 한국어 \xF0\x9F\x98\x80",
        "lone \xff", "cut \xe4\xb8", "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "\xf4\x90\x80\x80",
    };
    db_.write([&](sqlite3* c) {
        // This is 2^53 + 1, the first whole number a double cannot hold. Passing through a double
        // would turn it into 9007199254740992.
        std::int64_t id = 9007199254740993;
        std::int64_t barcode_id = 1000;
        for (const std::string& text : awkward) {
            // The id is appended to codes and barcodes so that they differ from row to row.
            const std::string tag = std::to_string(id);
            // The texts are bound because an embedded NUL would end an SQL string early. Odd ids,
            // the first among them, get no category and are enabled; even ids go into child_b_ and
            // are disabled.
            Stmt(c, R"(INSERT INTO item (id, code, name, spec, unit, unit_id, category_id, tax_rate_bp, barcode,
                   status, is_deleted, created_at, created_by, updated_at, updated_by)
                   VALUES (?, ?, ?, ?, ?, 1, ?, 0, ?, ?, 0, '2024-01-01 08:00:00', 's', '2024-01-01 08:00:00', 's');)")
                .bind_int(1, id).bind_text(2, "Z" + text + tag).bind_text(3, text).bind_text(4, text)
                .bind_text(5, text).bind_int(6, id % 2 == 0 ? child_b_ : 0).bind_text(7, text + tag)
                .bind_int(8, id % 2).run();
            // Each item gets two barcodes. The empty suffix starts with the terminating NUL, so
            // suffix[0] is false and that row becomes the primary one.
            for (const char* suffix : {"", "-2"}) {
                Stmt(c, "INSERT INTO item_barcode (id, item_id, barcode, is_primary, created_at) VALUES (?, ?, ?, ?, '');")
                    .bind_int(1, ++barcode_id).bind_int(2, id)
                    .bind_text(3, text + tag + suffix).bind_int(4, suffix[0] ? 0 : 1).run();
            }
            ++id;
        }
        // Puts control characters into the category name as well, since that text reaches the
        // output through the join and not from the item row.
        Stmt(c, "UPDATE item_category SET name = ? WHERE id = ?;").bind_text(1, awkward[1]).bind_int(2, child_b_).run();
    });

    // The reference answer, built with separate queries and the JSON library so that it shares no
    // writing code with list_items.
    nlohmann::json tree = nlohmann::json::array();
    db_.read([&](sqlite3* c) {
        // The left join keeps items without a category, and COALESCE turns their missing name into
        // an empty string instead of NULL.
        Stmt item(c, R"(SELECT i.id, i.code, i.name, i.spec, i.unit, i.unit_id, i.category_id, COALESCE(k.name, ''),
                        i.tax_rate_bp, i.barcode, i.status
                        FROM item i LEFT JOIN item_category k ON k.id = i.category_id
                        WHERE i.is_deleted = 0 ORDER BY i.code;)");
        while (item.step()) {
            // Starts as an array, so an item without barcodes gives [] and not null.
            nlohmann::json barcodes = nlohmann::json::array();
            Stmt b(c, "SELECT barcode FROM item_barcode WHERE item_id = ? ORDER BY is_primary DESC, id;");
            b.bind_int(1, item.column_int(0));
            while (b.step()) barcodes.push_back(b.column_text(0));
            tree.push_back({{"id", item.column_int(0)}, {"code", item.column_text(1)}, {"name", item.column_text(2)},
                            {"spec", item.column_text(3)}, {"unit", item.column_text(4)},
                            {"unit_id", item.column_int(5)}, {"category_id", item.column_int(6)},
                            {"category_name", item.column_text(7)}, {"tax_rate_bp", item.column_int(8)},
                            {"barcode", item.column_text(9)}, {"status", item.column_int(10) != 0},
                            {"barcodes", barcodes}});
        }
    });
    // Six live items from the fixture plus ten awkward ones make 16. Without this check, the
    // comparison below could pass on two equally incomplete lists.
    ASSERT_EQ(tree.size(), 6u + std::size(awkward));
    EXPECT_EQ(list_items(db_, {}), json_text(tree));
}

// Looking a barcode up reads the barcode indexes (item.barcode's covers the non-empty
// values only), never every item: checked on the plans of the statements actually run.
TEST_F(ItemList, BarcodeLookupsSearchTheBarcodeIndexes) {
    // A trace hook belongs to one connection. With a single reader, the connection traced here is
    // also the one that serves the later reads.
    Db one_reader(migrated_.path(), 1);
    std::vector<std::string> texts;
    // sqlite3_sql returns the statement with its placeholders unexpanded, so the text can be
    // searched for "barcode = ?" and prepared again later. The lambda captures nothing, as a C
    // callback requires, and gets the vector through ctx.
    const auto trace = [](unsigned, void* ctx, void* stmt, void*) -> int {
        static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
    };
    const auto traced = [&](sqlite3* c) { sqlite3_trace_v2(c, SQLITE_TRACE_STMT, trace, &texts); };
    one_reader.read(traced);
    one_reader.with_writer(traced);

    one_reader.write([](sqlite3* c) {
        ensure_unique(c, "item", "barcode", "6901", 2, "条码");  // its own barcode: no conflict
        ensure_barcode_free(c, 2, "6901");
    });
    ItemListFilter filter;
    filter.barcode = "ABC";
    EXPECT_EQ(nlohmann::json::parse(list_items(one_reader, filter)).size(), 1u);

    // The hooks must go before the loop below. Its EXPLAIN statements would otherwise be appended
    // to texts while the loop is iterating over it, and they point at a local vector.
    const auto untraced = [](sqlite3* c) { sqlite3_trace_v2(c, 0, nullptr, nullptr); };
    one_reader.read(untraced);
    one_reader.with_writer(untraced);

    int lookups = 0;
    for (const std::string& text : texts) {
        if (text.find("barcode = ?") == std::string::npos) continue;
        ++lookups;
        // Column 3 of a query plan is its description, which starts with SCAN when a table or
        // index is walked in full and with SEARCH when only part is read. A plan needs no bound
        // values.
        one_reader.read([&](sqlite3* c) {
            Stmt plan(c, "EXPLAIN QUERY PLAN " + text);
            while (plan.step()) EXPECT_FALSE(plan.column_text(3).starts_with("SCAN")) << plan.column_text(3) << "\n" << text;
        });
    }
    // The exact count keeps the test from passing because no statement matched the search text.
    EXPECT_EQ(lookups, 4);
}

TEST_F(ItemList, FiltersByCategoryBarcodeAndKeyword) {
    const std::string parent = std::to_string(parent_);
    const struct {
        Params params;
        Strings codes;
    } cases[] = {
        // A category with its subcategories unless switched off; a text that is no number is 0,
        // items without a category. The first of repeated parameters counts.
        {{{"category_id", parent}}, {"A-SODA", "B-JUICE", "C-PARENT"}},
        {{{"category_id", parent}, {"include_children", "0"}}, {"C-PARENT"}},
        {{{"category_id", parent}, {"include_children", "x"}}, {"A-SODA", "B-JUICE", "C-PARENT"}},
        {{{"category_id", std::to_string(child_a_)}}, {"A-SODA"}},
        {{{"category_id", "0"}}, {"E-NONE", "F-OFF"}},
        {{{"category_id", "abc"}}, {"E-NONE", "F-OFF"}},
        {{{"category_id", ""}}, {"E-NONE", "F-OFF"}},
        {{{"category_id", "-3"}}, {}},
        {{{"category_id", "424242"}}, {}},
        {{{"category_id", "424242"}, {"include_children", "0"}}, {}},
        {{{"category_id", " " + parent + "xyz"}, {"include_children", "0"}}, {"C-PARENT"}},
        {{{"category_id", parent}, {"category_id", "0"}}, {"A-SODA", "B-JUICE", "C-PARENT"}},
        // An exact barcode, main or secondary, of a live item; empty matches nothing.
        {{{"barcode", ""}}, {}},
        {{{"barcode", "ABC"}}, {"A-SODA"}},
        {{{"barcode", "6901"}}, {"A-SODA"}},
        {{{"barcode", "abc"}}, {}},
        {{{"barcode", " ABC"}}, {}},
        {{{"barcode", "GONE"}}, {}},
        // A keyword taken literally in the code, the name or any barcode.
        {{{"q", ""}}, {"A-SODA", "B-JUICE", "C-PARENT", "D-SNACK", "E-NONE", "F-OFF"}},
        {{{"q", "%"}}, {"D-SNACK"}},
        {{{"q", "_"}}, {"E-NONE"}},
        {{{"q", "soda"}}, {"A-SODA"}},  // ASCII letters in any case
        {{{"q", "bc"}}, {"A-SODA"}},    // a secondary barcode
        {{{"q", "690"}}, {"A-SODA"}},
        {{{"q", "橙"}}, {"B-JUICE"}},
        {{{"q", "\\"}}, {}},
        // Every filter at once.
        {{{"q", "-"}, {"category_id", parent}, {"barcode", "ABC"}}, {"A-SODA"}},
    };
    for (const auto& c : cases) {
        std::string query;
        for (const auto& [key, value] : c.params) query += "&" + key + "=" + value;
        SCOPED_TRACE(query);
        EXPECT_EQ(codes(c.params), c.codes);
    }
    // This barcode has no item_barcode row, so the filter has to look in item.barcode too.
    exec("UPDATE item SET barcode = 'MAINONLY' WHERE id = 3;");
    EXPECT_EQ(codes({{"barcode", "MAINONLY"}}), Strings{"B-JUICE"});
}

TEST_F(ItemList, ADeletedCategoryListsNothingButStillNamesItsItems) {
    ItemCategoryService categories(db_);
    const std::int64_t doomed = categories.create(0, "将删", 0, true).id;
    categories.remove(doomed);
    // Assigned by SQL after the removal, because a category that still has live items cannot be
    // removed.
    exec("UPDATE item SET category_id = " + std::to_string(doomed) + " WHERE id = 5;");
    // By default the filter covers the category's live subtree, which is empty for a deleted
    // category. With include_children=0 the id is compared as it stands, so the item is found.
    EXPECT_EQ(codes({{"category_id", std::to_string(doomed)}}), Strings{});
    EXPECT_EQ(codes({{"category_id", std::to_string(doomed)}, {"include_children", "0"}}), Strings{"E-NONE"});
    EXPECT_EQ(listed()[4]["category_name"], "将删");
}

TEST(LenientQueryInt, ReadsALeadingNumberAndFallsBackOtherwise) {
    // No case spells out 77, so a fallback can't be mistaken for a parsed number.
    constexpr std::int64_t fallback = 77;
    // Parsing stops at the first character that is not a digit, but at least one digit is
    // required. Values just outside the 64-bit range give the fallback and are not clamped to the
    // nearest limit.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"12", 12},
        {" \t12abc", 12},
        {"+5", 5},
        {"-7", -7},
        {"007", 7},
        {"abc", fallback},
        {"", fallback},
        {"-", fallback},
        {" x1", fallback},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9223372036854775808", fallback},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-9223372036854775809", fallback},
        {"99999999999999999999", fallback},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(query_int(request({{"n", text}}), "n", fallback, int_policy::kLenient), expected);
    }
    EXPECT_EQ(query_int(request({}), "n", fallback, int_policy::kLenient), fallback);
}

TEST(LikePattern, EscapesTheWildcardsAndTheEscapeCharacter) {
    // As a LIKE pattern, "%%" matches every text.
    EXPECT_EQ(like_pattern(""), "%%");
    // Without the C++ escapes, a%b_c\d becomes %a\%b\_c\\d%. The backslash is doubled because it
    // is the escape character itself.
    EXPECT_EQ(like_pattern("a%b_c\\d"), "%a\\%b\\_c\\\\d%");
}
