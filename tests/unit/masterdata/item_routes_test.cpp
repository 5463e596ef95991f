// The hand-written master-data routes through the real HttpServer: item list, barcode
// replacement, the category tree, and the opening-balance hook.
#include "support/server_fixture.h"

#include "http/route_helpers.h"

#include <string>
#include <utility>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Runs each test against a server started for it, with an admin session at hand. Data is set up
// partly through the API and partly by SQL, where the API would refuse the state or add nothing to
// the test.
class MasterdataRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }

    // A request given as "METHOD /path".
    HttpReply request_as(const SessionCookie& session, const std::string& route) {
        const auto space = route.find(' ');
        return client().send_as(session, route.substr(0, space), route.substr(space + 1));
    }
    // Leaves the columns it doesn't name to the table's defaults. The item's name is 商品 followed
    // by its code, so a keyword that matches the code matches the name too.
    void plant_item(std::int64_t id, const std::string& code, std::int64_t category_id = 0) {
        exec("INSERT INTO item (id, code, name, category_id, created_at, updated_at) VALUES (" + std::to_string(id) +
             ", '" + code + "', '商品" + code + "', " + std::to_string(category_id) +
             ", '2024-01-01 08:00:00', '2024-01-01 08:00:00');");
    }
    // The query is appended to the path as it is, so it has to bring its own "?" and be
    // URL-encoded already; an empty string lists everything. The codes keep the order of the
    // answer.
    std::vector<std::string> listed_codes(const std::string& query) {
        std::vector<std::string> codes;
        for (const auto& item : as_admin("GET", "/api/items" + query).json()) codes.push_back(item["code"]);
        return codes;
    }
};

using Codes = std::vector<std::string>;

}  // namespace

TEST_F(MasterdataRoutes, CategoriesAreCreatedAsATreeWithFullNames) {
    // Only the name is sent, so the comparison below also pins the defaults: top level, sort order
    // 0 and enabled.
    const auto drinks = as_admin("POST", "/api/item-categories", R"({"name":"  饮料  "})");
    ASSERT_EQ(drinks.status, 200) << drinks.body;
    const auto root = drinks.json();
    const std::int64_t root_id = root["id"];
    // Comparing the whole object also catches a member that is missing or was added.
    EXPECT_EQ(root, nlohmann::json({{"id", root_id},
                                    {"parent_id", 0},
                                    {"name", "饮料"},
                                    {"full_name", "饮料"},
                                    {"path", "/" + std::to_string(root_id) + "/"},
                                    {"sort_order", 0},
                                    {"status", true},
                                    {"depth", 1},
                                    {"item_count", 0}}));

    // Kept in a variable because the same body is posted twice: the first request creates the
    // category, the second must be refused as a duplicate.
    const std::string child_body = R"({"parent_id":)" + std::to_string(root_id) + R"(,"name":"碳酸","sort_order":3})";
    const auto child = as_admin("POST", "/api/item-categories", child_body).json();
    EXPECT_EQ(child["full_name"], "饮料/碳酸");
    EXPECT_EQ(child["depth"], 2);
    EXPECT_EQ(child["sort_order"], 3);

    EXPECT_EQ(as_admin("POST", "/api/item-categories", child_body).error(),
              "409 DUPLICATE_NAME 同一级下已存在分类「碳酸」");
    // 51 characters, one above the limit.
    EXPECT_EQ(as_admin("POST", "/api/item-categories", R"({"name":")" + std::string(51, 'x') + "\"}").error(),
              "400 INVALID_INPUT 分类名称最多 50 个字符");
    EXPECT_EQ(as_admin("POST", "/api/item-categories", R"({"name":"x","parent_id":12345})").error(),
              "404 NOT_FOUND 商品分类不存在或已删除");
    // A member of the wrong JSON type is the library's type error.
    const auto typed = as_admin("POST", "/api/item-categories", R"({"name":"y","status":1})");
    EXPECT_EQ(typed.status, 500);
    EXPECT_EQ(typed.json()["code"], "INTERNAL");

    plant_item(1, "I1", child["id"]);
    const auto list = as_admin("GET", "/api/item-categories").json();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["full_name"], "饮料");
    EXPECT_EQ(list[1]["full_name"], "饮料/碳酸");
    // The count comes from the item planted just before, which sits directly in this category.
    EXPECT_EQ(list[1]["item_count"], 1);
}

TEST_F(MasterdataRoutes, CategoryMovesRefusalsAndDeletes) {
    const std::int64_t a = as_admin("POST", "/api/item-categories", R"({"name":"甲"})").json()["id"];
    const std::int64_t b = as_admin("POST", "/api/item-categories", R"({"name":"乙"})").json()["id"];
    const std::string under_a = R"({"name":"中","parent_id":)" + std::to_string(a) + "}";
    const std::int64_t mid = as_admin("POST", "/api/item-categories", under_a).json()["id"];
    // The tree is now 甲/中/叶 with 乙 beside it, three levels deep, so a move of 中 has a descendant
    // to carry along.
    const std::int64_t leaf =
        as_admin("POST", "/api/item-categories", R"({"name":"叶","parent_id":)" + std::to_string(mid) + "}").json()["id"];
    const std::string mid_path = "/api/item-categories/" + std::to_string(mid);

    const auto before = as_admin("GET", "/api/item-categories").json();
    // 叶 is a grandchild of 甲, so this move would close a loop.
    EXPECT_EQ(as_admin("PUT", "/api/item-categories/" + std::to_string(a),
                       R"({"name":"甲","parent_id":)" + std::to_string(leaf) + "}").error(),
              "400 INVALID_INPUT 不能把分类移动到自己的下级");
    EXPECT_EQ(as_admin("GET", "/api/item-categories").json(), before);

    const auto moved = as_admin("PUT", mid_path, R"({"name":"中","parent_id":)" + std::to_string(b) + "}").json();
    EXPECT_EQ(moved["full_name"], "乙/中");
    EXPECT_EQ(moved["path"], "/" + std::to_string(b) + "/" + std::to_string(mid) + "/");
    // The order is now 甲, 乙, 乙/中, 乙/中/叶, which puts the leaf at index 3.
    const auto after = as_admin("GET", "/api/item-categories").json();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3]["full_name"], "乙/中/叶");
    EXPECT_EQ(after[3]["depth"], 3);
    EXPECT_EQ(after[3]["path"],
              "/" + std::to_string(b) + "/" + std::to_string(mid) + "/" + std::to_string(leaf) + "/");

    // Members left out take their defaults, not the stored values.
    as_admin("PUT", mid_path, R"({"name":"中","parent_id":)" + std::to_string(b) + R"(,"sort_order":7,"status":false})");
    // The request before this one stored 7 and false, so 0 and true can only be the defaults. A
    // client must send every member it wants to keep.
    const auto reset = as_admin("PUT", mid_path, R"({"name":"中","parent_id":)" + std::to_string(b) + "}").json();
    EXPECT_EQ(reset["sort_order"], 0);
    EXPECT_EQ(reset["status"], true);

    // Still refused because 叶 is below it; the refusals for children and for items answer 400, not
    // 409.
    EXPECT_EQ(as_admin("DELETE", mid_path).error(), "400 CATEGORY_HAS_CHILDREN 该分类下还有子分类，请先处理子分类");
    plant_item(1, "I1", leaf);
    EXPECT_EQ(as_admin("DELETE", "/api/item-categories/" + std::to_string(leaf)).error(),
              "400 CATEGORY_HAS_ITEMS 该分类下还有商品，请先移走商品");
    // Takes every item out of its category by SQL, which is what lets the leaf be deleted next.
    exec("UPDATE item SET category_id = 0;");
    EXPECT_EQ(as_admin("DELETE", "/api/item-categories/" + std::to_string(leaf)).json(), nlohmann::json({{"ok", true}}));
    // Deleting is not repeatable: the second request finds no live category and answers 404.
    EXPECT_EQ(as_admin("DELETE", "/api/item-categories/" + std::to_string(leaf)).error(),
              "404 NOT_FOUND 商品分类不存在或已删除");
    // Twenty digits are too many for a 64-bit id, and the expected answer is 500, unlike the 404
    // for a well-formed id that doesn't exist.
    EXPECT_EQ(as_admin("DELETE", "/api/item-categories/99999999999999999999").status, 500);
}

TEST_F(MasterdataRoutes, BarcodeReplacementAnswersTheStoredList) {
    plant_item(1, "A001");
    plant_item(2, "A002");
    // Barcodes are trimmed before they are stored, and the first one in the list becomes the
    // primary.
    const auto reply = as_admin("PUT", "/api/items/1/barcodes", R"({"barcodes":[" 6901 ","ABC"]})");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"barcodes":[{"barcode":"6901","primary":true},{"barcode":"ABC","primary":false}]})");

    // All of these are sent for item 2 while item 1 holds ABC. The conflict message names the
    // holder by its code, A001. "X" and " X" are the same barcode once trimmed. An empty body
    // counts as a missing array, while a lone "{" fails earlier, as invalid JSON.
    const std::pair<std::string, std::string> refusals[] = {
        {R"({"barcodes":["ABC"]})", "409 DUPLICATE_BARCODE 条码已被商品占用：ABC（A001）"},
        {R"({"barcodes":["X"," X"]})", "400 INVALID_INPUT 条码重复：X"},
        {R"({"barcodes":"ABC"})", "400 INVALID_INPUT barcodes 应为条码数组"},
        {R"({"barcodes":null})", "400 INVALID_INPUT barcodes 应为条码数组"},
        {R"(["ABC"])", "400 INVALID_INPUT barcodes 应为条码数组"},
        {"", "400 INVALID_INPUT barcodes 应为条码数组"},
        {R"({"barcodes":["Z",1]})", "400 INVALID_INPUT barcodes 只能包含字符串"},
        {"{", "400 BAD_REQUEST 请求体不是合法 JSON"},
    };
    for (const auto& [body, error] : refusals) {
        SCOPED_TRACE(body);
        EXPECT_EQ(as_admin("PUT", "/api/items/2/barcodes", body).error(), error);
    }
    // The item must exist even when the new list is empty and there would be nothing to store.
    EXPECT_EQ(as_admin("PUT", "/api/items/3/barcodes", R"({"barcodes":[]})").error(), "404 NOT_FOUND 商品不存在");
    // An empty list is valid and leaves the item without barcodes.
    EXPECT_EQ(as_admin("PUT", "/api/items/2/barcodes", "{\"barcodes\":[]}").body, R"({"barcodes":[]})");
    // Item 1 still answers for ABC, so the refused attempts did not take the barcode away from it.
    EXPECT_EQ(as_admin("GET", "/api/items?barcode=ABC").json()[0]["code"], "A001");
    // The item's own create and update cannot take a barcode another item holds either.
    EXPECT_EQ(as_admin("POST", "/api/items", R"({"code":"A003","name":"新","barcode":"ABC"})").error(),
              "409 DUPLICATE_BARCODE 条码已被商品占用：ABC（A001）");
    // Item 2 has no barcodes at this point, so the conflict can only come from item 1.
    EXPECT_EQ(as_admin("PUT", "/api/items/2", R"({"code":"A002","name":"改","barcode":"ABC"})").error(),
              "409 DUPLICATE_BARCODE 条码已被商品占用：ABC（A001）");
}

TEST_F(MasterdataRoutes, TheItemListFiltersByCategoryKeywordAndBarcode) {
    const std::int64_t parent = as_admin("POST", "/api/item-categories", R"({"name":"饮料"})").json()["id"];
    const std::int64_t child =
        as_admin("POST", "/api/item-categories", R"({"name":"碳酸","parent_id":)" + std::to_string(parent) + "}")
            .json()["id"];
    plant_item(1, "P1", parent);
    plant_item(2, "C1", child);
    plant_item(3, "N1");
    // Gives one item a literal percent sign, so "?q=%25", the URL-encoded "%", should find that
    // item alone and not act as a wildcard.
    exec("UPDATE item SET name = '折扣 50%' WHERE id = 3;");
    as_admin("PUT", "/api/items/2/barcodes", R"({"barcodes":["6901","ABC"]})");

    // The answers come in code order, C1, N1, P1, although the items were planted as P1, C1, N1.
    // An empty barcode parameter still filters and matches nothing, unlike leaving it out.
    const std::pair<std::string, Codes> cases[] = {
        {"", {"C1", "N1", "P1"}},
        {"?category_id=" + std::to_string(parent), {"C1", "P1"}},
        {"?category_id=" + std::to_string(parent) + "&include_children=0", {"P1"}},
        {"?q=%25", {"N1"}},
        {"?barcode=ABC", {"C1"}},
        {"?barcode=", {}},
    };
    for (const auto& [query, codes] : cases) EXPECT_EQ(listed_codes(query), codes) << query;
    // The keyword finds the barcode ABC in lower case, because keyword matching ignores the case
    // of ASCII letters.
    const auto item = as_admin("GET", "/api/items?q=abc").json();
    ASSERT_EQ(item.size(), 1u);
    EXPECT_EQ(item[0]["category_name"], "碳酸");
    // Two plain strings in braces make a JSON array; key and value pairs, as in the expected
    // delete reply, make an object.
    EXPECT_EQ(item[0]["barcodes"], nlohmann::json({"6901", "ABC"}));
}

TEST_F(MasterdataRoutes, ReadersMayListButNotWrite) {
    plant_item(1, "A001");
    const SessionCookie viewer = session_of("viewer1", "viewer");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/items").status, 200);
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/item-categories").status, 200);
    // Category 1 does not exist, yet the expected answer is 403 and not 404, so the permission has
    // to be checked before the category is looked up.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"PUT", "/api/items/1/barcodes"},
             {"POST", "/api/item-categories"},
             {"PUT", "/api/item-categories/1"},
             {"DELETE", "/api/item-categories/1"}}) {
        SCOPED_TRACE(method + " " + path);
        // One body serves all four requests: it has the barcodes array for one route and the name
        // for the others.
        EXPECT_EQ(client().send_as(viewer, method, path, R"({"barcodes":[],"name":"x"})").error(),
                  "403 FORBIDDEN 没有权限执行该操作: item.write");
    }
    // The refused POST must not have created a category.
    EXPECT_TRUE(as_admin("GET", "/api/item-categories").json().empty());
}

TEST_F(MasterdataRoutes, OpeningPathsOfNoKnownKindAreUnknown) {
    // Each path misses differently: an unknown kind, a known-looking kind with a capital letter,
    // and an extra segment after status. They are sent as admin, so a lack of permission can't be
    // the cause of the answer.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/openings/other/template"},
             {"POST", "/api/openings/Stock/import"},
             {"GET", "/api/openings/status/x"}}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(as_admin(method, path).status, 404);
    }
}
