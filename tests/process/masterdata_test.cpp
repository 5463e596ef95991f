// Master data in the real vantri-server process: the customers' copy of their credit
// limits repaired at start-up, and the generated routes behind the launch-token session.
#include "serving.h"

#include "core/db/db.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;

namespace {

using ServedMasterData = ServedProcessTest;

}  // namespace

// The start never clears a limit: a customer whose limit only its own row holds (a
// database from before partner rows carried limits) keeps it in its partner row, and a
// customer row that differs from its partner's limit copies the partner's.
TEST_F(ServedMasterData, StartUpKeepsALimitOnlyTheCustomerRowHeldAndBringsTheCopiesInStep) {
    seed_database(sandbox, R"(
INSERT INTO customer (id, code, name, credit_limit_cents, created_at, updated_at) VALUES (11, 'K1', '甲', 500000, 'now', 'now');
INSERT INTO customer (id, code, name, credit_limit_cents, created_at, updated_at) VALUES (12, 'K2', '乙', 6000, 'now', 'now');
INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at) VALUES (11, 'K1', '甲', 1, 0, 'now', 'now');
INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at) VALUES (12, 'K2', '乙', 1, 3000, 'now', 'now');)");
    serve();
    EXPECT_THAT(server->output(Stream::out), HasSubstr("信用额度镜像修补: 2 条\n数据库结构版本: v53\n"));
    EXPECT_THAT(read_file(sandbox.data_dir() / "logs" / "app.log"), HasSubstr("] 信用额度镜像修补 2 条\n"));

    const auto customers = call("GET", "/api/customers").json();
    ASSERT_EQ(customers.size(), 2u);
    EXPECT_EQ(customers[0]["credit_limit_cents"], 500000);
    EXPECT_EQ(customers[1]["credit_limit_cents"], 3000);
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        EXPECT_EQ(sql_rows(db, "SELECT c.credit_limit_cents, p.credit_limit_cents FROM customer c JOIN partner p "
                               "ON p.id = c.id ORDER BY c.id;"),
                  (std::vector<std::string>{"500000|500000", "3000|3000"}));
    }
    stop();
    serve();
    EXPECT_THAT(server->output(Stream::out), testing::Not(HasSubstr("信用额度镜像修补")));
    EXPECT_EQ(call("GET", "/api/customers").json()[0]["credit_limit_cents"], 500000);
}

// A customer row's copy that the start sets to 0 (its partner, which a merge once named,
// holding 0) does not vanish without a trace: the log names the customer and the amount,
// and so does an audit row.
TEST_F(ServedMasterData, StartUpNamesEveryCopyOfALimitItSetsToZero) {
    seed_database(sandbox, R"(
INSERT INTO customer (id, code, name, credit_limit_cents, created_at, updated_at) VALUES (13, 'K3', '丙', 500000, 'now', 'now');
INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at) VALUES (13, 'K3', '丙', 1, 0, 'now', 'now');
INSERT INTO partner_merge_log (id, target_partner_id, source_ids, actor, created_at, can_undo, undone_at)
VALUES (1, 99, '13', 'admin', 'now', 0, 'now');)");
    serve();
    EXPECT_THAT(server->output(Stream::out), HasSubstr("信用额度镜像修补: 1 条\n"));
    EXPECT_THAT(read_file(sandbox.data_dir() / "logs" / "app.log"),
                HasSubstr("信用额度镜像修补：客户 K3 丙（#13）客户行中的信用额度 5000.00 与其单位（额度 0）不一致，已改为 0\n"));
    stop();
    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT entity, entity_id, entity_no, detail FROM audit_log WHERE action = 'repair';"),
              (std::vector<std::string>{
                  "customer|13|K3|信用额度镜像修补：客户行中的信用额度 5000.00 与其单位（额度 0）不一致，已改为 0"}));
}

TEST_F(ServedMasterData, NothingToRepairPrintsNothing) {
    serve();
    EXPECT_THAT(server->output(Stream::out), testing::Not(HasSubstr("信用额度镜像修补")));
}

TEST_F(ServedMasterData, UnitsAreListedAndChangesAuditedUnderTheSignedInUser) {
    serve();
    const auto units = call("GET", "/api/units");
    ASSERT_EQ(units.status, 200) << units.body;
    EXPECT_EQ(units.json().size(), 7u);
    EXPECT_EQ(units.json()[0].dump(), R"({"code":"BAO","id":5,"name":"包","qty_decimals":0,"status":true})");

    const auto created = call("POST", "/api/units", R"({"code":"DUN","name":"吨","qty_decimals":3})");
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string id = std::to_string(created.json()["id"].get<std::int64_t>());
    EXPECT_EQ(call("DELETE", "/api/units/" + id).body, R"({"ok":true})");
    const auto again = call("DELETE", "/api/units/" + id);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json()["message"], "记录不存在或已删除");

    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT action, entity, entity_no, actor FROM audit_log WHERE entity = 'unit' ORDER BY id;"),
              (std::vector<std::string>{"create|unit|DUN|admin", "delete|unit|DUN|admin"}));
}

// A deleted record keeps its row, which documents and lists go on naming, and with it its
// code (a fund account its name too). Taking that value again, by a new record or by
// renaming another, is refused in words that name the deleted record, whatever the kind,
// and writes nothing; never the database's own constraint text.
TEST_F(ServedMasterData, AValueThatADeletedRecordHoldsIsRefusedNamingThatRecord) {
    struct Kind {
        const char* api;
        nlohmann::json deleted;
        nlohmann::json clash;  // what a new record, or another renamed, tries to take
        const char* column;    // the value it takes
        std::string refusal;
    };
    const nlohmann::json warehouse = {{"code", "W1"}, {"name", "一号库"}};
    const nlohmann::json unit = {{"code", "U7"}, {"name", "大桶"}};
    const nlohmann::json supplier = {{"code", "S1"}, {"name", "乙公司"}};
    const nlohmann::json customer = {{"code", "C1"}, {"name", "甲公司"}};
    const nlohmann::json item = {{"code", "I1"}, {"name", "可乐"}, {"unit_id", 1}};
    const nlohmann::json employee = {{"code", "E1"}, {"name", "张三"}};
    const nlohmann::json account = {{"code", "F1"}, {"name", "工行"}, {"kind", "BANK"}};
    const std::vector<Kind> kinds = {
        {"/api/warehouses", warehouse, warehouse, "code", "编码已被已删除的档案「W1 一号库」占用，请改用其它编码"},
        {"/api/units", unit, unit, "code", "编码已被已删除的档案「U7 大桶」占用，请改用其它编码"},
        {"/api/suppliers", supplier, supplier, "code", "编码已被已删除的档案「S1 乙公司」占用，请改用其它编码"},
        {"/api/customers", customer, customer, "code", "编码已被已删除的档案「C1 甲公司」占用，请改用其它编码"},
        {"/api/items", item, item, "code", "编码已被已删除的档案「I1 可乐」占用，请改用其它编码"},
        {"/api/employees", employee, employee, "code", "工号已被已删除的档案「E1 张三」占用，请改用其它工号"},
        {"/api/fund-accounts", account, account, "code", "编码已被已删除的档案「F1 工行」占用，请改用其它编码"},
        {"/api/fund-accounts", {{"code", "F5"}, {"name", "农行"}, {"kind", "BANK"}},
         {{"code", "F6"}, {"name", "农行"}, {"kind", "BANK"}}, "name",
         "名称已被已删除的档案「F5 农行」占用，请改用其它名称"},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (const Kind& k : kinds) {
        SCOPED_TRACE(std::string(k.api) + " " + k.column);
        const HttpReply created = call("POST", k.api, k.deleted.dump());
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string id = std::to_string(created.json()["id"].get<std::int64_t>());
        ASSERT_EQ(call("DELETE", std::string(k.api) + "/" + id).status, 200);

        nlohmann::json other = k.deleted;
        other["code"] = k.deleted["code"].get<std::string>() + "X";
        other["name"] = k.deleted["name"].get<std::string>() + "乙";
        const HttpReply kept = call("POST", k.api, other.dump());
        ASSERT_EQ(kept.status, 200) << kept.body;
        const std::string other_id = std::to_string(kept.json()["id"].get<std::int64_t>());

        const std::string refused = "409 DUPLICATE_CODE " + k.refusal;
        EXPECT_EQ(call("POST", k.api, k.clash.dump()).error(), refused);
        EXPECT_EQ(call("PUT", std::string(k.api) + "/" + other_id, k.clash.dump()).error(), refused);

        // Nothing written: no live record holds the value, the other keeps its own.
        const std::string taken = k.clash[k.column].get<std::string>();
        for (const auto& row : call("GET", k.api).json()) {
            EXPECT_NE(row[k.column], taken) << row.dump();
            if (std::to_string(row["id"].get<std::int64_t>()) == other_id) {
                EXPECT_EQ(row[k.column], other[k.column]);
            }
        }
    }
}
