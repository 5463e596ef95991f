// The generated table descriptions and the templates that work from them, for all seven
// families at once: a field table, a statement or a JSON key that disagrees with the
// others puts a value into the wrong column or loses it on the way back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "masterdata/customer_service.h"
#include "masterdata/gen/master_tables.h"
#include "master_db.h"

namespace vantri::test {
namespace {

using nlohmann::json;

// One family through its service: create from a body, answer as JSON, list as JSON.
struct Family {
    const char* table;
    std::function<json(const json&)> create;
    std::function<json()> list;
};

template <const auto& Table, class Service>
Family family(Service& service) {
    return {Table.table,
            [&service](const json& body) { return master_to_json<Table>(service.create(master_from_json<Table>(body))); },
            [&service] {
                json rows = json::array();
                for (const auto& row : service.list()) rows.push_back(master_to_json<Table>(row));
                return rows;
            }};
}

class MasterTableTest : public MasterDbTest {
protected:
    // The stored column of the row, in the JSON type the body gave it.
    json stored(const std::string& table, std::int64_t id, const std::string& column, const json& like) const {
        const std::string sql = "SELECT " + column + " FROM " + table + " WHERE id = " + std::to_string(id) + ";";
        if (like.is_string()) return text(sql);
        if (like.is_boolean()) return scalar(sql) != 0;
        return scalar(sql);
    }

    gen::ItemService items_{db_};
    gen::WarehouseService warehouses_{db_};
    gen::SupplierService suppliers_{db_};
    CustomerService customers_{db_};
    gen::UnitService units_{db_};
    gen::EmployeeService employees_{db_};
    gen::FundAccountService accounts_{db_};
};

TEST_F(MasterTableTest, EveryFieldIsStoredInItsOwnColumnAndListedBackAsSent) {
    // Every field differs from its default; the item's unit text is the one unit 7 holds.
    const std::pair<Family, json> cases[] = {
        {family<gen::kItemTable>(items_),
         json::parse(R"({"code":"I-RT","name":"往返","spec":"500ml","barcode":"690123","unit":"千克","unit_id":7,
                         "category_id":42,"tax_rate_bp":1300,"status":false})")},
        {family<gen::kWarehouseTable>(warehouses_),
         json::parse(R"({"code":"W-RT","name":"往返仓","is_default":true,"status":false})")},
        {family<gen::kSupplierTable>(suppliers_),
         json::parse(R"({"code":"S-RT","name":"供应","contact":"李四","phone":"021","tax_no":"T9","address":"上海",
                         "status":false})")},
        {family<gen::kCustomerTable>(customers_),
         json::parse(R"({"code":"C-RT","name":"客户","contact":"张三","phone":"010","tax_no":"T8",
                         "credit_limit_cents":123456,"address":"北京","status":false})")},
        {family<gen::kUnitTable>(units_), json::parse(R"({"code":"U-RT","name":"打","qty_decimals":3,"status":false})")},
        {family<gen::kEmployeeTable>(employees_),
         json::parse(R"({"code":"E-RT","name":"王五","phone":"139","department":"仓储","position":"主管",
                         "user_id":5000000000,"status":false})")},
        {family<gen::kFundAccountTable>(accounts_),
         json::parse(R"({"code":"F-RT","name":"工行","kind":"BANK","account_no":"6222","bank_name":"工商银行",
                         "opening_cents":-500,"sort_order":9,"status":false})")},
    };
    exec("INSERT INTO item_category (id, parent_id, name, path, created_at, created_by, updated_at, updated_by) "
         "VALUES (42, 0, '饮料', '/42/', '', '', '', '');");
    for (const auto& [family, body] : cases) {
        SCOPED_TRACE(family.table);
        json created = family.create(body);
        const std::int64_t id = created["id"];
        EXPECT_GT(id, 0);

        json listed;
        for (const json& row : family.list()) {
            if (row["id"] == id) listed = row;
        }
        EXPECT_EQ(listed, created);

        created.erase("id");
        EXPECT_EQ(created, body);
        for (const auto& [column, value] : body.items()) {
            EXPECT_EQ(stored(family.table, id, column, value), value) << column;
        }
    }
}

}  // namespace
}  // namespace vantri::test
