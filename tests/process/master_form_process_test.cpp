// Master-data forms beside other users' writes, in the real server process. A form's save
// sends the record as the form showed it (its "base") beside the values: a field its user
// left as shown keeps whatever another user or an import made of it after the form opened,
// and a field its user changed that changed meanwhile refuses the save, writing nothing.
#include "process/serving.h"

#include "support/python_readers.h"
#include "support/served_http.h"

#include <functional>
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

        // B's save arriving again, its first answer lost: the record already holds what it
        // sends, so it is answered as saved and writes nothing new.
        const HttpReply b_again = save_form(k.api, b_opened, {{k.mine, k.my_value}});
        EXPECT_EQ(b_again.status, 200) << b_again.body;
        now = open_form(k.api, id);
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

// An item's form saves the item and its barcode list in one request, with the list it
// showed in its base: a list its user left alone keeps what another user (at the till, on
// another item), an import made of it meanwhile; a list both changed is refused; a save
// that cannot be made whole writes nothing, neither its fields nor its list.
TEST_F(MasterForms, AnItemFormSavesItsBarcodeListWithTheItemAgainstTheListItShowed) {
    using Sheet = std::vector<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::vector<std::string> before;                       // I1's list when the form opens
        std::function<void(std::int64_t)> theirs;        // what happens after it opened
        nlohmann::json mine;                                   // the form's changes
        std::string error;                                     // empty: saved
        std::vector<std::string> after;                        // I1's list at the end
        std::vector<std::string> other_after;                  // I2's list at the end
    };
    const auto put_list = [this](std::int64_t id, const std::vector<std::string>& list) {
        const HttpReply put = call("PUT", "/api/items/" + std::to_string(id) + "/barcodes",
                                     nlohmann::json{{"barcodes", list}}.dump());
        ASSERT_EQ(put.status, 200) << put.body;
    };
    std::int64_t other_id = 0;  // I2
    const std::vector<Case> cases = {
        {"another user adds a barcode at the till", {"690001"},
         [&](std::int64_t id) { put_list(id, {"690001", "690002"}); }, {{"name", "可乐（新）"}}, "",
         {"690001", "690002"}, {}},
        {"another user removes one", {"690001", "690002"},
         [&](std::int64_t id) { put_list(id, {"690002"}); }, {{"name", "可乐（新）"}}, "",
         {"690002"}, {}},
        {"another user moves one to another item", {"690001"},
         [&](std::int64_t id) {
             put_list(id, {});
             put_list(other_id, {"690001"});
         },
         {{"name", "可乐（新）"}}, "", {}, {"690001"}},
        {"an import writes the list", {"690001"},
         [&](std::int64_t) {
             const HttpReply imported =
                 call("POST", "/api/items/import",
                        python_xlsx_workbook(nlohmann::json(
                            Sheet{{"商品编码", "商品名称", "计量单位", "条码"}, {"I1", "可乐", "件", "690009|690001"}})));
             ASSERT_EQ(imported.status, 200) << imported.body;
         },
         {{"name", "可乐（新）"}}, "", {"690009", "690001"}, {}},
        {"the user's own list change with nobody else's", {"690001"}, nullptr,
         {{"name", "可乐（新）"}, {"barcodes", {"690003", "690001"}}}, "", {"690003", "690001"}, {}},
        {"both change the list", {"690001"},
         [&](std::int64_t id) { put_list(id, {"690001", "690002"}); },
         {{"name", "可乐（新）"}, {"barcodes", {"690001", "690003"}}},
         "409 VERSION_CONFLICT 「I1」的条码在表单打开后已被修改，请重新打开该记录后再保存", {"690001", "690002"}, {}},
        {"the user adds a barcode another item holds", {"690001"},
         [&](std::int64_t) { put_list(other_id, {"690077"}); },
         {{"name", "可乐（新）"}, {"barcodes", {"690001", "690077"}}},
         "409 DUPLICATE_BARCODE 条码已被商品占用：690077（I2）", {"690001"}, {"690077"}},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(call("POST", "/api/items/import",
                       python_xlsx_workbook(nlohmann::json(Sheet{{"商品编码", "商品名称", "计量单位"},
                                                                 {"I1", "可乐", "件"},
                                                                 {"I2", "雪碧", "件"}})))
                      .status,
                  200);
        std::int64_t id = 0;
        for (const auto& row : call("GET", "/api/items").json()) {
            (row["code"] == "I1" ? id : other_id) = row["id"].get<std::int64_t>();
        }
        put_list(other_id, {});
        put_list(id, c.before);
        const nlohmann::json opened = open_form("/api/items", id);
        if (c.theirs) c.theirs(id);
        const nlohmann::json before_save = open_form("/api/items", id);

        const HttpReply saved = save_form("/api/items", opened, c.mine);
        const nlohmann::json now = open_form("/api/items", id);
        if (c.error.empty()) {
            EXPECT_EQ(saved.status, 200) << saved.body;
            EXPECT_EQ(now["name"], "可乐（新）");
        } else {
            EXPECT_EQ(saved.error(), c.error);
            EXPECT_EQ(now, before_save);
        }
        EXPECT_EQ(now["barcodes"], nlohmann::json(c.after));
        EXPECT_EQ(now["barcode"], c.after.empty() ? "" : c.after.front());
        EXPECT_EQ(open_form("/api/items", other_id)["barcodes"], nlohmann::json(c.other_after));
        put_list(id, {});
    }

    // A list change sent twice (its answer lost) finds the list as sent and is not refused.
    std::int64_t id = 0;
    for (const auto& row : call("GET", "/api/items").json()) {
        if (row["code"] == "I1") id = row["id"].get<std::int64_t>();
    }
    const nlohmann::json opened = open_form("/api/items", id);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(save_form("/api/items", opened, {{"barcodes", {"690500"}}}).status, 200);
        EXPECT_EQ(open_form("/api/items", id)["barcodes"], nlohmann::json({"690500"}));
    }

    // The list's own route takes the list it showed in the same base.
    const std::string list_path = "/api/items/" + std::to_string(id) + "/barcodes";
    const nlohmann::json stale = {{"barcodes", {"690502"}}, {"base", {{"barcodes", {"690500"}}}}};
    put_list(id, {"690501"});
    EXPECT_EQ(call("PUT", list_path, stale.dump()).error(),
              "409 VERSION_CONFLICT 「I1」的条码在表单打开后已被修改，请重新打开该记录后再保存");
    EXPECT_EQ(open_form("/api/items", id)["barcodes"], nlohmann::json({"690501"}));
    const nlohmann::json kept = {{"barcodes", {"690500"}}, {"base", {{"barcodes", {"690500"}}}}};
    EXPECT_EQ(call("PUT", list_path, kept.dump()).status, 200);
    EXPECT_EQ(open_form("/api/items", id)["barcodes"], nlohmann::json({"690501"}));
}

// A new item's form sends its list with the item: both are stored, or, when a barcode is
// taken, neither.
TEST_F(MasterForms, ANewItemIsStoredWithItsBarcodeListOrNotAtAll) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const HttpReply first =
        call("POST", "/api/items",
             nlohmann::json{{"code", "N1"}, {"name", "矿泉水"}, {"barcodes", {" 690100 ", "690101"}}}.dump());
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["barcode"], "690100");
    const nlohmann::json listed = open_form("/api/items", first.json()["id"].get<std::int64_t>());
    EXPECT_EQ(listed["barcodes"], nlohmann::json({"690100", "690101"}));

    EXPECT_EQ(call("POST", "/api/items",
                   nlohmann::json{{"code", "N2"}, {"name", "苏打水"}, {"barcodes", {"690200", "690101"}}}.dump())
                  .error(),
              "409 DUPLICATE_BARCODE 条码已被商品占用：690101（N1）");
    EXPECT_EQ(call("GET", "/api/items").json().size(), 1U);
}

// An item is saved into a category that exists and with a unit in use: one deleted or
// disabled after the form opened refuses the save in the product's words, writing nothing.
// What the item already holds stays savable.
TEST_F(MasterForms, AnItemSaveRefusesACategoryThatIsGoneAndAUnitNoLongerInUse) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto created_id = [&](const std::string& api, const nlohmann::json& record) {
        const HttpReply created = call("POST", api, record.dump());
        EXPECT_EQ(created.status, 200) << created.body;
        return created.json()["id"].get<std::int64_t>();
    };
    const std::int64_t drinks = created_id("/api/item-categories", {{"name", "饮料"}});
    const std::int64_t snacks = created_id("/api/item-categories", {{"name", "零食"}});
    const std::int64_t box = created_id("/api/units", {{"code", "BOX"}, {"name", "箱"}});
    const std::int64_t bottle = created_id("/api/units", {{"code", "BTL"}, {"name", "瓶"}});
    const std::int64_t item =
        created_id("/api/items", {{"code", "I1"}, {"name", "可乐"}, {"unit_id", bottle}, {"category_id", drinks}});
    const nlohmann::json opened = open_form("/api/items", item);

    // After the form opened: 零食 is deleted, 箱 and then 瓶 (the item's own) are disabled.
    ASSERT_EQ(call("DELETE", "/api/item-categories/" + std::to_string(snacks)).status, 200);
    for (const std::int64_t unit : {box, bottle}) {
        const nlohmann::json shown = open_form("/api/units", unit);
        ASSERT_EQ(save_form("/api/units", shown, {{"status", false}}).status, 200);
    }

    struct Refused {
        nlohmann::json mine;
        std::string error;
    };
    const std::vector<Refused> refused = {
        {{{"name", "可乐 2"}, {"category_id", snacks}}, "404 NOT_FOUND 商品分类不存在"},
        {{{"name", "可乐 2"}, {"category_id", 424242}}, "404 NOT_FOUND 商品分类不存在"},
        {{{"name", "可乐 2"}, {"unit_id", box}}, "400 INVALID_INPUT 计量单位「箱」已停用，请选择在用的计量单位"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.mine.dump());
        EXPECT_EQ(save_form("/api/items", opened, r.mine).error(), r.error);
        EXPECT_EQ(open_form("/api/items", item), opened);
    }
    EXPECT_EQ(call("POST", "/api/items",
                   nlohmann::json{{"code", "I2"}, {"name", "雪碧"}, {"unit_id", box}, {"category_id", 0}}.dump())
                  .error(),
              "400 INVALID_INPUT 计量单位「箱」已停用，请选择在用的计量单位");

    // The item's own unit, disabled since, and its category stay as they are.
    const HttpReply kept = save_form("/api/items", opened, {{"name", "可乐 2"}});
    EXPECT_EQ(kept.status, 200) << kept.body;
    const nlohmann::json now = open_form("/api/items", item);
    EXPECT_EQ(now["name"], "可乐 2");
    EXPECT_EQ(now["unit_id"], bottle);
    EXPECT_EQ(now["category_id"], drinks);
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
