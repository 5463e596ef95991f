#include "masterdata/item_list.h"

#include "masterdata/item_barcodes.h"
#include "masterdata/item_categories.h"

#include "item_fixture.h"

#include <limits>
#include <utility>
#include <vector>

using namespace vantri;
using Strings = std::vector<std::string>;
using Params = std::vector<std::pair<std::string, std::string>>;

namespace {

httplib::Request request(const Params& params) {
    httplib::Request req;
    for (const auto& [key, value] : params) req.params.emplace(key, value);
    return req;
}

class ItemList : public test::ItemDbTest {
protected:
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
        replace_item_barcodes(db_, 2, {"6901", "ABC"});
        replace_item_barcodes(db_, 7, {"GONE"});
    }

    // The codes the list answers for these query parameters, in answer order.
    Strings codes(const Params& params) {
        Strings out;
        for (const auto& item : list_items(db_, item_list_filter(request(params)))) out.push_back(item["code"]);
        return out;
    }

    std::int64_t parent_ = 0, child_a_ = 0, child_b_ = 0, other_ = 0;
};

}  // namespace

TEST_F(ItemList, WithoutParametersListsEveryLiveItemByCodeWithItsBarcodes) {
    const nlohmann::json list = list_items(db_, item_list_filter(request({})));
    Strings got;
    for (const auto& item : list) got.push_back(item["code"]);
    EXPECT_EQ(got, (Strings{"A-SODA", "B-JUICE", "C-PARENT", "D-SNACK", "E-NONE", "F-OFF"}));

    EXPECT_EQ(list[0].dump(),
              "{\"barcode\":\"6901\",\"barcodes\":[\"6901\",\"ABC\"],\"category_id\":" + std::to_string(child_a_) +
                  ",\"category_name\":\"碳酸\",\"code\":\"A-SODA\",\"id\":2,\"name\":\"可乐\",\"spec\":\"\","
                  "\"status\":true,\"tax_rate_bp\":1300,\"unit\":\"件\",\"unit_id\":1}");
    EXPECT_EQ(list[4]["category_name"], "");
    EXPECT_EQ(list[5]["status"], false);
    // An item.barcode without item_barcode rows still gives an empty list.
    exec("UPDATE item SET barcode = 'LEGACY' WHERE id = 3;");
    EXPECT_EQ(list_items(db_, {})[1]["barcodes"], nlohmann::json::array());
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
    exec("UPDATE item SET barcode = 'MAINONLY' WHERE id = 3;");
    EXPECT_EQ(codes({{"barcode", "MAINONLY"}}), Strings{"B-JUICE"});
}

TEST_F(ItemList, ADeletedCategoryListsNothingButStillNamesItsItems) {
    ItemCategoryService categories(db_);
    const std::int64_t doomed = categories.create(0, "将删", 0, true).id;
    categories.remove(doomed);
    exec("UPDATE item SET category_id = " + std::to_string(doomed) + " WHERE id = 5;");
    EXPECT_EQ(codes({{"category_id", std::to_string(doomed)}}), Strings{});
    EXPECT_EQ(codes({{"category_id", std::to_string(doomed)}, {"include_children", "0"}}), Strings{"E-NONE"});
    EXPECT_EQ(list_items(db_, {})[4]["category_name"], "将删");
}

TEST(QueryInt64, ReadsALeadingNumberAndFallsBackOtherwise) {
    constexpr std::int64_t fallback = 77;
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
        EXPECT_EQ(query_int64(request({{"n", text}}), "n", fallback), expected);
    }
    EXPECT_EQ(query_int64(request({}), "n", fallback), fallback);
}

TEST(LikePattern, EscapesTheWildcardsAndTheEscapeCharacter) {
    EXPECT_EQ(like_pattern(""), "%%");
    EXPECT_EQ(like_pattern("a%b_c\\d"), "%a\\%b\\_c\\\\d%");
}
