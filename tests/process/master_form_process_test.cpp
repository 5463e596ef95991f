// Master-data forms beside other users' writes, in the real server process. A form's save
// sends the record as the form showed it (its "base") beside the values: a field its user
// left as shown keeps whatever another user or an import made of it after the form opened,
// and a field its user changed that changed meanwhile refuses the save, writing nothing.
#include "process/serving.h"

#include "support/python_readers.h"
#include "support/served_http.h"

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

class MasterForms : public ServedProcessTest {
protected:
    // The record as the list shows it when its form is opened.
    nlohmann::json open_form(const std::string& api, std::int64_t id) {
        for (const auto& row : call("GET", api).json()) {
            if (row["id"] == id) return row;
        }
        ADD_FAILURE() << api << " " << id;
        return nlohmann::json::object();
    }

    // The save of the opened form with `changes` over it, as the web client sends it.
    HttpReply save_form(const std::string& api, const nlohmann::json& opened, const nlohmann::json& changes) {
        nlohmann::json body = opened;
        body.update(changes);
        body["base"] = opened;
        return call("PUT", api + "/" + std::to_string(opened["id"].get<std::int64_t>()), body.dump());
    }
};

// One kind's record, a field another user changes after the form opened and a field the
// form's user changes.
struct FormKind {
    const char* api;
    nlohmann::json record;
    const char* theirs;
    nlohmann::json their_value;
    const char* mine;
    nlohmann::json my_value;
    const char* named;  // how the refusal names the record
};

TEST_F(MasterForms, AStaleFormKeepsWhatAnotherUserChangedAndIsRefusedWhereBothChangedOneField) {
    const std::vector<FormKind> kinds = {
        {"/api/units", {{"code", "U9"}, {"name", "箱"}, {"qty_decimals", 0}}, "name", "大箱", "qty_decimals", 2, "U9"},
        {"/api/warehouses", {{"code", "W9"}, {"name", "二号库"}}, "status", false, "name", "北库", "W9"},
        {"/api/items", {{"code", "I9"}, {"name", "可乐"}, {"unit_id", 1}}, "name", "可乐 500ml", "spec", "瓶", "I9"},
        {"/api/item-categories", {{"name", "饮料"}}, "status", false, "sort_order", 7, "饮料"},
        {"/api/customers", {{"code", "C9"}, {"name", "甲公司"}}, "name", "甲公司（新）", "phone", "555", "C9"},
        {"/api/suppliers", {{"code", "S9"}, {"name", "乙公司"}}, "status", false, "phone", "666", "S9"},
        {"/api/employees", {{"code", "E9"}, {"name", "张三"}}, "name", "张三丰", "department", "销售部", "E9"},
        {"/api/fund-accounts", {{"code", "F9"}, {"name", "工行"}, {"kind", "BANK"}}, "name", "工行基本户", "bank_name",
         "工商银行", "F9"},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (const FormKind& k : kinds) {
        SCOPED_TRACE(k.api);
        const HttpReply created = call("POST", k.api, k.record.dump());
        ASSERT_EQ(created.status, 200) << created.body;
        const std::int64_t id = created.json()["id"].get<std::int64_t>();

        // B opens the form; A saves their change; B saves another field.
        const nlohmann::json b_opened = open_form(k.api, id);
        const nlohmann::json c_opened = b_opened;
        const HttpReply a_saved = save_form(k.api, open_form(k.api, id), {{k.theirs, k.their_value}});
        ASSERT_EQ(a_saved.status, 200) << a_saved.body;
        const HttpReply b_saved = save_form(k.api, b_opened, {{k.mine, k.my_value}});
        EXPECT_EQ(b_saved.status, 200) << b_saved.body;
        nlohmann::json now = open_form(k.api, id);
        EXPECT_EQ(now[k.theirs], k.their_value);
        EXPECT_EQ(now[k.mine], k.my_value);

        // C, on the form opened before both, changes B's field too: refused, nothing written.
        const nlohmann::json clash = k.my_value.is_string() ? nlohmann::json(k.my_value.get<std::string>() + "乙")
                                                             : nlohmann::json(k.my_value.get<std::int64_t>() + 1);
        const HttpReply c_saved = save_form(k.api, c_opened, {{k.mine, clash}});
        EXPECT_EQ(c_saved.error(), std::string("409 VERSION_CONFLICT 「") + k.named +
                                       "」在表单打开后已被修改，请重新打开该记录后再保存");
        EXPECT_EQ(open_form(k.api, id), now);
    }
}

// Imports write records too: a form opened before an import and saved with another field
// changed keeps what the import wrote (the fund opening sheet's balance, a customer sheet's
// phone).
TEST_F(MasterForms, AFormOpenedBeforeAnImportKeepsWhatTheImportWrote) {
    using Sheet = std::vector<std::vector<std::string>>;
    struct Case {
        FormKind kind;  // `theirs` is the field the import writes
        const char* import;
        Sheet sheet;
    };
    const std::vector<Case> cases = {
        {{"/api/fund-accounts", {{"code", "F01"}, {"name", "基本户"}, {"kind", "BANK"}}, "opening_cents", 123456,
          "bank_name", "建设银行", "F01"},
         "/api/openings/fund/import",
         Sheet{{"账户编码", "期初余额（元）"}, {"F01", "1234.56"}}},
        {{"/api/customers", {{"code", "C01"}, {"name", "华联"}}, "phone", "555", "address", "新街 2 号", "C01"},
         "/api/customers/import",
         Sheet{{"编码", "名称", "电话"}, {"C01", "华联", "555"}}},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (const Case& c : cases) {
        const FormKind& k = c.kind;
        SCOPED_TRACE(k.api);
        const HttpReply created = call("POST", k.api, k.record.dump());
        ASSERT_EQ(created.status, 200) << created.body;
        const nlohmann::json opened = open_form(k.api, created.json()["id"].get<std::int64_t>());

        const HttpReply imported = call("POST", c.import, python_xlsx_workbook(nlohmann::json(c.sheet)));
        ASSERT_EQ(imported.status, 200) << imported.body;
        const HttpReply saved = save_form(k.api, opened, {{k.mine, k.my_value}});
        EXPECT_EQ(saved.status, 200) << saved.body;

        const nlohmann::json now = open_form(k.api, opened["id"].get<std::int64_t>());
        EXPECT_EQ(now[k.theirs], k.their_value);
        EXPECT_EQ(now[k.mine], k.my_value);
    }
}

// A base of the wrong shape is refused as bad input and changes nothing.
TEST_F(MasterForms, ASaveWithABadBaseIsRefusedAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const HttpReply created = call("POST", "/api/suppliers", nlohmann::json{{"code", "S1"}, {"name", "丙公司"}}.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    const std::int64_t id = created.json()["id"].get<std::int64_t>();
    const nlohmann::json opened = open_form("/api/suppliers", id);

    struct Bad {
        const char* name;
        nlohmann::json base;
        std::string error;
    };
    const std::vector<Bad> bad = {
        {"not an object", nlohmann::json::array(), "400 INVALID_INPUT 表单原值（base）应为对象"},
        {"a field of the wrong type", {{"phone", 5}}, "400 INVALID_INPUT 表单原值（base）中的 phone 类型不正确"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        nlohmann::json body = opened;
        body["phone"] = "777";
        body["base"] = b.base;
        EXPECT_EQ(call("PUT", "/api/suppliers/" + std::to_string(id), body.dump()).error(), b.error);
        EXPECT_EQ(open_form("/api/suppliers", id), opened);
    }
}

}  // namespace
