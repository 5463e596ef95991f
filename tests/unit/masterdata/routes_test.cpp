// The generated master-data routes on a real HttpServer over a migrated database, through
// the request gate with real sessions: answers, status codes and messages, permissions,
// and the customer's credit limit on its final partner.
#include <gtest/gtest.h>

#include <string>

#include "support/server_fixture.h"

namespace vantri::test {
namespace {

// Sends HTTP requests to a running server as an administrator or a viewer, then checks both the
// reply and what the database holds afterwards. The expected errors are written as one string of
// status, code and message. Rows that the routes cannot produce directly, such as stock balances
// or a partner merge, are planted with SQL between requests. Refused requests are followed by a
// look at the tables or the audit log, so that a refusal which still wrote something would fail.
class MasterRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }
};

TEST_F(MasterRoutes, UnitsListTheSeededRowsInCodeOrder) {
    const auto reply = as_admin("GET", "/api/units");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    const auto units = reply.json();
    // The size is asserted before units[3] is read, since a shorter list would make that index
    // meaningless. The codes come in ascending order and not by id: KG is fourth although its id
    // is 7. Other tests here rely on unit 7 being 千克.
    ASSERT_EQ(units.size(), 7u);
    std::string codes;
    for (const auto& unit : units) codes += unit["code"].get<std::string>() + " ";
    EXPECT_EQ(codes, "BAO GE JIAN KG MI PING XIANG ");
    EXPECT_EQ(units[3].dump(), R"({"code":"KG","id":7,"name":"千克","qty_decimals":3,"status":true})");
}

// An empty body is read like an empty object and fails on the missing code, while a broken one is
// a 400 of its own. Wrong JSON types and a path id too long for 64 bits are answered with 500 and
// the text of the exception.
TEST_F(MasterRoutes, RefusalsCarryTheServicesCodesAndMessages) {
    struct Case {
        const char* method;
        const char* path;
        const char* body;
        const char* answer;
    };
    const Case cases[] = {
        {"POST", "/api/units", R"({"code":"KG","name":"公斤"})", "409 DUPLICATE_CODE 编码已存在: KG"},
        {"POST", "/api/units", R"({"code":"T","name":"吨","qty_decimals":5})", "400 INVALID_INPUT 数量小数位应在 0–4 之间"},
        {"POST", "/api/items", R"({"code":"A1","name":"苹果","unit_id":424242})", "404 NOT_FOUND 计量单位不存在"},
        {"POST", "/api/items", R"({"code":"A1","name":"苹果","tax_rate_bp":10001})",
         "400 INVALID_INPUT 税率（万分比）应在 0–10000 之间"},
        {"POST", "/api/warehouses", "", "400 INVALID_INPUT 编码不能为空"},
        {"POST", "/api/warehouses", "{}", "400 INVALID_INPUT 编码不能为空"},
        {"POST", "/api/warehouses", "{", "400 BAD_REQUEST 请求体不是合法 JSON"},
        {"POST", "/api/warehouses", R"({"code":"W","name":"仓","status":1})",
         "500 INTERNAL 服务器内部错误: [json.exception.type_error.302] type must be boolean, but is number"},
        {"POST", "/api/suppliers", "[]",
         "500 INTERNAL 服务器内部错误: [json.exception.type_error.306] cannot use value() with array"},
        {"POST", "/api/fund-accounts", R"({"code":"B","name":"银行","opening_cents":9223372036854775808})",
         "400 INVALID_INPUT 数值超出范围: opening_cents"},
        {"PUT", "/api/employees/5", R"({"code":"E","name":"张三"})", "404 NOT_FOUND 记录不存在或已删除"},
        {"DELETE", "/api/units/123456789012345678901", "", "500 INTERNAL 服务器内部错误: stoll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(as_admin(c.method, c.path, c.body).error(), c.answer) << c.method << " " << c.path << " " << c.body;
    }
    // Every case above is refused, so none of the six entities may have left an audit row. This
    // also shows that the cases cannot influence each other through the database.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE entity IN ('unit', 'item', 'warehouse', 'supplier', "
                            "'fund_account', 'employee');"),
              0);
}

// The count is in copies of the text and not in bytes. 64 copies of a Chinese character take 192
// bytes in UTF-8, so a limit that counted bytes would refuse the code that has to pass below.
std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// Codes 64, names 200, other texts 500 characters (Chinese ones count one each): the
// limits pass, one more is refused and nothing is written; barcodes are codes.
TEST_F(MasterRoutes, TextsLongerThanTheirLimitsAreRefusedAndTheLimitsThemselvesPass) {
    // Builds one body that suits both suppliers and customers, since the two share these three
    // fields.
    const auto body = [](const std::string& code, const std::string& name, const std::string& address) {
        return nlohmann::json{{"code", code}, {"name", name}, {"address", address}}.dump();
    };
    // Each body breaks exactly one limit by one character and keeps the other fields short, so the
    // message shows which limit was applied.
    const std::pair<std::string, std::string> refusals[] = {
        {body(repeated("码", 65), "名", ""), "400 INVALID_INPUT 编码不能超过 64 个字符"},
        {body("S1", repeated("名", 201), ""), "400 INVALID_INPUT 名称不能超过 200 个字符"},
        {body("S1", "名", repeated("址", 501)), "400 INVALID_INPUT 地址不能超过 500 个字符"},
    };
    for (const auto& [json, error] : refusals) EXPECT_EQ(as_admin("POST", "/api/suppliers", json).error(), error);
    EXPECT_EQ(as_admin("POST", "/api/customers", body("C1", repeated("名", 201), "")).error(),
              "400 INVALID_INPUT 名称不能超过 200 个字符");
    EXPECT_EQ(as_admin("POST", "/api/items", R"({"code":"A1","name":"苹果","spec":")" + repeated("x", 501) + R"("})")
                  .error(),
              "400 INVALID_INPUT 规格不能超过 500 个字符");
    // Checked before the first supplier is created on purpose, because the count is only zero as
    // long as each refused body has written nothing.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM supplier;"), 0);

    // All three fields sit exactly at their limits at once: 64, 200 and 500 characters.
    const auto created = as_admin("POST", "/api/suppliers",
                                  body(repeated("码", 64), repeated("名", 200), repeated("址", 500)));
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = std::to_string(created.json()["id"].get<std::int64_t>());
    // An update has to apply the same limits as a create. The stored name must still be the 200
    // characters from before, so the refused update changed nothing, not even the valid code S1
    // sent along with it.
    EXPECT_EQ(as_admin("PUT", "/api/suppliers/" + id, body("S1", repeated("名", 201), "")).error(),
              "400 INVALID_INPUT 名称不能超过 200 个字符");
    EXPECT_EQ(mdb.query_text("SELECT name FROM supplier WHERE id = " + id), repeated("名", 200));

    const auto item = as_admin("POST", "/api/items", R"({"code":"A1","name":"苹果"})");
    ASSERT_EQ(item.status, 200) << item.body;
    const std::string barcodes = "/api/items/" + std::to_string(item.json()["id"].get<std::int64_t>()) + "/barcodes";
    // Barcodes go through a route of their own, so their limit is tested separately: 65 digits are
    // refused and 64 pass.
    EXPECT_EQ(as_admin("PUT", barcodes, R"({"barcodes":[")" + repeated("9", 65) + R"("]})").error(),
              "400 INVALID_INPUT 条码不能超过 64 个字符");
    EXPECT_EQ(as_admin("PUT", barcodes, R"({"barcodes":[")" + repeated("9", 64) + R"("]})").status, 200);
}

// The body contradicts itself on purpose: it sends the unit text 箱 with unit_id 7, which is 千克.
// The id decides, and the unit's name replaces the text both in the answer and in the stored row.
TEST_F(MasterRoutes, AnItemIsAnsweredWithItsUnitsName) {
    const auto reply = as_admin("POST", "/api/items", R"({"code":"A1","name":"苹果","unit":"箱","unit_id":7,"id":5})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto item = reply.json();
    const std::string id = std::to_string(item["id"].get<std::int64_t>());
    // The id 5 sent in the body is ignored, and the new record gets its id from the database.
    EXPECT_NE(id, "5");
    EXPECT_EQ(reply.body, R"({"barcode":"","category_id":0,"code":"A1","id":)" + id +
                              R"(,"name":"苹果","spec":"","status":true,"tax_rate_bp":0,"unit":"千克","unit_id":7})");
    EXPECT_EQ(mdb.query_text("SELECT unit FROM item WHERE id = " + id + ";"), "千克");
}

TEST_F(MasterRoutes, DeleteAnswersOkOnceAndIsAudited) {
    const auto created = as_admin("POST", "/api/warehouses", R"({"code":"W2","name":"二号仓"})").json();
    const std::string id = std::to_string(created["id"].get<std::int64_t>());
    const auto first = as_admin("DELETE", "/api/warehouses/" + id);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, R"({"ok":true})");
    // A second delete finds no live record. The audit log below must hold exactly one create and
    // one delete, so the failed attempt leaves no trace in it.
    EXPECT_EQ(as_admin("DELETE", "/api/warehouses/" + id).error(), "404 NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(sql_rows(db(), "SELECT action, entity, entity_id, entity_no, actor FROM audit_log "
                             "WHERE entity = 'warehouse' ORDER BY id;"),
              (std::vector<std::string>{"create|warehouse|" + id + "|W2|admin", "delete|warehouse|" + id + "|W2|admin"}));
}

// Stock on hand (a balance whose quantity or amount is not zero) keeps its item and its
// warehouse: the delete is refused, writes nothing and the stock stays listed. A balance
// at zero on both counts holds nothing back.
TEST_F(MasterRoutes, StockOnHandKeepsItsItemAndItsWarehouseFromBeingDeleted) {
    // A case plants one balance and deletes one of its two ends. The quantity 100000 stands for 10
    // units and 4600 cents for 46.00. The cases with 1 or 3 in a single column show that either
    // value alone is enough to block the delete.
    struct Case {
        const char* holder;  // "item" or "warehouse": the record deleted
        std::int64_t qty;    // ten-thousandths
        std::int64_t amount_cents;
        const char* answer;  // "" for a delete that goes through
    };
    const Case cases[] = {
        {"item", 100000, 4600, "400 STOCK_ON_HAND 该商品仍有库存，不能删除，可以停用"},
        {"item", 0, 3, "400 STOCK_ON_HAND 该商品仍有库存，不能删除，可以停用"},
        {"item", 1, 0, "400 STOCK_ON_HAND 该商品仍有库存，不能删除，可以停用"},
        {"item", 0, 0, ""},
        {"warehouse", 100000, 4600, "400 STOCK_ON_HAND 该仓库仍有库存，不能删除，可以停用"},
        {"warehouse", 0, 1, "400 STOCK_ON_HAND 该仓库仍有库存，不能删除，可以停用"},
        {"warehouse", 0, 0, ""},
    };
    // The number goes into the item and warehouse codes, A1 with W1 up to A7 with W7. Without it,
    // the second round would be refused for a duplicate code.
    int serial = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(++serial);
        SCOPED_TRACE(std::string(c.holder) + " " + tag);
        const auto item = as_admin("POST", "/api/items", R"({"code":"A)" + tag + R"(","name":"货"})").json();
        const auto store = as_admin("POST", "/api/warehouses", R"({"code":"W)" + tag + R"(","name":"仓"})").json();
        const std::string item_id = std::to_string(item["id"].get<std::int64_t>());
        const std::string store_id = std::to_string(store["id"].get<std::int64_t>());
        // The same item has stock in another warehouse too: only the pair deleted counts.
        exec("INSERT INTO stock_balance (warehouse_id, item_id, qty, amount_cents, updated_at) VALUES (" + store_id +
             ", " + item_id + ", " + std::to_string(c.qty) + ", " + std::to_string(c.amount_cents) +
             ", '2025-03-07 09:00:00'), (1, " + item_id + ", 0, 0, '2025-03-07 09:00:00');");
        // The comparison goes through string_view because comparing two char pointers would
        // compare addresses and not the text.
        const bool item_case = std::string_view(c.holder) == "item";
        const std::string table = item_case ? "item" : "warehouse";
        const std::string id = item_case ? item_id : store_id;

        const auto reply = as_admin("DELETE", (item_case ? "/api/items/" : "/api/warehouses/") + id);
        const std::string audited = "SELECT COUNT(*) FROM audit_log WHERE action = 'delete' AND entity = '" + table +
                                    "' AND entity_id = " + id + ";";
        // Deleting only sets a flag and the row stays in its table, so the flag can be read after
        // the delete in both outcomes.
        const std::string deleted = "SELECT is_deleted FROM " + table + " WHERE id = " + id + ";";
        bool listed = false;
        for (const auto& balance : as_admin("GET", "/api/stock/balances").json()) {
            // Both codes must match, so the item's other balance in warehouse 1 cannot be taken
            // for the one under test.
            listed = listed || (balance["item_code"] == "A" + tag && balance["warehouse_code"] == "W" + tag);
        }
        // An empty answer marks a delete that goes through: the flag is set, one audit row is
        // written and the balance is not listed. In the other cases all three must be the
        // opposite.
        if (*c.answer == '\0') {
            EXPECT_EQ(reply.body, R"({"ok":true})");
            EXPECT_EQ(mdb.query_int(deleted), 1);
            EXPECT_EQ(mdb.query_int(audited), 1);
            EXPECT_FALSE(listed);
        } else {
            EXPECT_EQ(reply.error(), c.answer);
            EXPECT_EQ(mdb.query_int(deleted), 0);
            EXPECT_EQ(mdb.query_int(audited), 0);
            EXPECT_TRUE(listed);
        }
    }
    // A record already deleted is not found, whatever stock it left behind.
    exec("UPDATE item SET is_deleted = 1 WHERE code = 'A1';");
    // A1 comes from the first case and still has its 10 units, for which its delete was refused
    // above. Now that it is flagged as deleted the answer is 404, so the check for a live record
    // comes before the check for stock.
    EXPECT_EQ(as_admin("DELETE", "/api/items/" + std::to_string(mdb.query_int("SELECT id FROM item WHERE code = 'A1';")))
                  .error(),
              "404 NOT_FOUND 记录不存在或已删除");
}

// The path decides which record is changed: 007 is read as 7, and the id 99 in the body is
// ignored. A PUT replaces the whole record, so the omitted contact and phone become empty and the
// omitted status goes from 0 back to its default of 1.
TEST_F(MasterRoutes, PutReplacesTheRecordNamedByThePath) {
    exec("INSERT INTO supplier (id, code, name, contact, phone, status, created_at, updated_at) "
         "VALUES (7, 'S7', '旧名', '李四', '123', 0, 'now', 'now');");
    const auto reply = as_admin("PUT", "/api/suppliers/007", R"({"id":99,"code":"S7","name":"新名"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["id"], 7);
    EXPECT_EQ(sql_rows(db(), "SELECT name, contact, phone, status FROM supplier WHERE id = 7;"),
              std::vector<std::string>{"新名|||1"});
}

TEST_F(MasterRoutes, ACustomersLimitFollowsItsPartnerThroughAMerge) {
    const auto a = as_admin("POST", "/api/customers", R"({"code":"KA","name":"甲","credit_limit_cents":1000})").json();
    const auto b = as_admin("POST", "/api/customers", R"({"code":"KB","name":"乙","credit_limit_cents":7000})").json();
    const std::string a_id = std::to_string(a["id"].get<std::int64_t>());
    const std::string b_id = std::to_string(b["id"].get<std::int64_t>());
    // Creating a customer also creates a partner with the same id, so the customer ids can be used
    // directly to merge KA's partner into KB's.
    exec("UPDATE partner SET merged_into = " + b_id + " WHERE id = " + a_id + ";");

    auto listed = as_admin("GET", "/api/customers").json();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["code"], "KA");
    // KA was created with 1000 but is listed with 7000, because the limit shown is that of the
    // final partner, KB.
    EXPECT_EQ(listed[0]["credit_limit_cents"], 7000);

    const auto put = as_admin("PUT", "/api/customers/" + a_id, R"({"code":"KA","name":"甲","credit_limit_cents":5500})");
    ASSERT_EQ(put.status, 200) << put.body;
    // The new limit sent for KA lands on KB's partner, and KB's customer row is kept in step with
    // it. Updating only one of the two would let the partner and the customer disagree.
    EXPECT_EQ(mdb.query_int("SELECT credit_limit_cents FROM partner WHERE id = " + b_id + ";"), 5500);
    EXPECT_EQ(mdb.query_int("SELECT credit_limit_cents FROM customer WHERE id = " + b_id + ";"), 5500);
    // KA's own limit, its limit again once the merge is undone, is untouched.
    EXPECT_EQ(mdb.query_int("SELECT credit_limit_cents FROM partner WHERE id = " + a_id + ";"), 1000);
    EXPECT_EQ(mdb.query_int("SELECT credit_limit_cents FROM customer WHERE id = " + a_id + ";"), 1000);
    listed = as_admin("GET", "/api/customers").json();
    // KB was not named in the PUT, yet it now shows 5500, since both customers read the limit of
    // the same final partner.
    EXPECT_EQ(listed[1]["credit_limit_cents"], 5500);
}

// Reading and writing are separate permissions: a viewer may list the accounts, but each changing
// method is refused with the name of the permission it lacks.
TEST_F(MasterRoutes, AViewerListsFundAccountsButCannotChangeThem) {
    const SessionCookie viewer = session_of("viewer1", "viewer");
    const auto list = client().send_as(viewer, "GET", "/api/fund-accounts");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json()[0]["code"], "CASH");
    // Only the first element spells out std::pair. The type of the list is deduced from it, which
    // lets the others be plain braces.
    for (const auto& [method, path] : {std::pair{"POST", "/api/fund-accounts"}, {"PUT", "/api/fund-accounts/1"},
                                       {"DELETE", "/api/fund-accounts/1"}}) {
        EXPECT_EQ(client().send_as(viewer, method, path, R"({"code":"B","name":"银行"})").error(),
                  "403 FORBIDDEN 没有权限执行该操作: finance.write")
            << method;
    }
    // An empty object would be refused for its missing code if it were examined. The answer is
    // 403, so the permission is checked before the content of the body.
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/items", "{}").error(), "403 FORBIDDEN 没有权限执行该操作: item.write");
    // The one seeded account is still there and no second one was added, so the refused delete and
    // the refused create both left the table as it was.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM fund_account WHERE is_deleted = 0;"), 1);
}

}  // namespace
}  // namespace vantri::test
