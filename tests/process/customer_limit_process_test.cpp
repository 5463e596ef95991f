// Customers' credit limits through merges, undos, saves through the form and import files,
// checked in the real server process before and after a restart: the list, the export and
// the sales credit check all show one limit per customer, that of its group while merged
// and its own again once the merge is undone. A form opened before another user's change
// writes no limit its user did not change.
#include "process/serving.h"

#include "support/document_seed.h"
#include "support/python_readers.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <functional>
#include <map>

using namespace vantri;
using namespace vantri::test;

namespace {

using Limits = std::map<std::string, std::int64_t>;

class CustomerLimits : public ServedProcessTest {
protected:
    void SetUp() override { seed_database(sandbox, document_seed_sql()); }

    void create(const std::string& code, std::int64_t cents) {
        const HttpReply reply = call("POST", "/api/customers",
                                     nlohmann::json{{"code", code}, {"name", "客户" + code}, {"credit_limit_cents", cents}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        ids[code] = reply.json()["id"].get<std::int64_t>();
    }

    void merge(const std::string& target, const std::string& source) {
        const HttpReply reply = call("POST", "/api/partners/merge",
                                     nlohmann::json{{"target_id", ids[target]}, {"source_ids", {ids[source]}}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        logs[target] = reply.json()["log_id"].get<std::int64_t>();
    }

    // <p>A with `a_cents`, and <p><second> with its own limit merged into it.
    void merged(const std::string& p, std::int64_t a_cents, const std::string& second, std::int64_t second_cents) {
        ASSERT_NO_FATAL_FAILURE(create(p + "A", a_cents));
        ASSERT_NO_FATAL_FAILURE(create(p + second, second_cents));
        ASSERT_NO_FATAL_FAILURE(merge(p + "A", p + second));
    }

    void undo(const std::string& target) {
        const HttpReply reply = call("POST", "/api/partners/undo", nlohmann::json{{"log_id", logs[target]}}.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    // Saves the customer through its form: the record exactly as the list shows it, with
    // `changes` over it.
    void save(const std::string& code, const nlohmann::json& changes = nlohmann::json::object()) {
        nlohmann::json body;
        for (const auto& c : call("GET", "/api/customers").json()) {
            if (c["code"] == code) body = c;
        }
        ASSERT_TRUE(body.is_object()) << code;
        body.update(changes);
        const HttpReply reply = call("PUT", "/api/customers/" + std::to_string(ids[code]), body.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    // The customer's record as the list shows it when its form is opened.
    nlohmann::json open_form(const std::string& code) {
        for (const auto& c : call("GET", "/api/customers").json()) {
            if (c["code"] == code) return c;
        }
        ADD_FAILURE() << code;
        return nlohmann::json::object();
    }

    // Saves the opened form with `changes` over it as the web client does, sending the
    // record it showed (with the limit's holder) as its base.
    HttpReply save_form(const nlohmann::json& opened, const nlohmann::json& changes) {
        nlohmann::json body = opened;
        body.update(changes);
        body["base"] = opened;
        return call("PUT", "/api/customers/" + std::to_string(opened["id"].get<std::int64_t>()), body.dump());
    }

    std::string phone_of(const std::string& code) { return open_form(code)["phone"].get<std::string>(); }

    // Imports one row for the customer that gives only its limit cell.
    void import_limit(const std::string& code, const std::string& yuan) {
        const HttpReply reply = call("POST", "/api/customers/import",
                                     python_xlsx_workbook({{"编码", "名称", "信用额度（元）"}, {code, "", yuan}}));
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    Limits listed() {
        Limits limits;
        for (const auto& c : call("GET", "/api/customers").json()) {
            limits[c["code"].get<std::string>()] = c["credit_limit_cents"].get<std::int64_t>();
        }
        return limits;
    }

    std::map<std::string, std::string> exported() {
        const HttpReply file = call("GET", "/api/customers/export");
        EXPECT_EQ(file.status, 200) << file.body;
        std::map<std::string, std::string> cells;
        const nlohmann::json rows = python_xlsx_sheet(file.body)["rows"];
        for (std::size_t r = 1; r < rows.size(); ++r) cells[rows[r][0]["v"].get<std::string>()] = rows[r][5]["v"].get<std::string>();
        return cells;
    }

    // The limit the credit check of a sale to the customer applies, as its warning names it
    // ("5000.00"); "无" when a sale far above any limit meets no warning.
    std::string sale_limit(const std::string& code) {
        const nlohmann::json sale = {{"doc_type", "SAL_OUT"},  {"warehouse_id", 1},
                                     {"doc_date", "2025-03-07"}, {"partner_id", ids[code]},
                                     {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", 1000000000}}}}};
        const std::string error = call("POST", "/api/documents", sale.dump()).error();
        const std::string marker = "信用额度 ";
        if (!error.starts_with("400 CREDIT_LIMIT_WARNING ")) return "无";
        const std::size_t at = error.find(marker) + marker.size();
        return error.substr(at, error.find("，", at) - at);
    }

    static std::string yuan(std::int64_t cents) {
        return std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") + std::to_string(cents % 100);
    }

    std::map<std::string, std::int64_t> ids;
    std::map<std::string, std::int64_t> logs;  // by target code: the last merge into it
};

TEST_F(CustomerLimits, EverySequenceOfWritesMergesAndUndosShowsOneLimitThatARestartKeeps) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> steps;  // given the case's code prefix
        Limits expected;                                 // by code without the prefix
    };
    const std::vector<Case> cases = {
        {"a merged-away customer saved unchanged, then the merge undone",
         [&](const std::string& p) {
             merged(p, 500000, "Z", 0);
             save(p + "Z");
             undo(p + "A");
         },
         {{"A", 500000}, {"Z", 0}}},
        {"a merged-away customer renamed, recoded and disabled, then the merge undone",
         [&](const std::string& p) {
             merged(p, 500000, "Z", 0);
             save(p + "Z", {{"name", "改名"}, {"code", p + "Y"}, {"status", false}});
             ids[p + "Y"] = ids[p + "Z"];
             undo(p + "A");
         },
         {{"A", 500000}, {"Y", 0}}},
        {"another limit in a merged-away customer's import row, then the merge undone",
         [&](const std::string& p) {
             merged(p, 500000, "Z", 0);
             import_limit(p + "Z", "300.00");
             undo(p + "A");
         },
         {{"A", 30000}, {"Z", 0}}},
        {"no limit set through a merged-away customer's form",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             save(p + "B", {{"credit_limit_cents", 0}});
         },
         {{"A", 0}, {"B", 0}}},
        {"no limit set through a merged-away customer's import row",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             import_limit(p + "B", "0.00");
         },
         {{"A", 0}, {"B", 0}}},
        {"the shown limit imported through the survivor and a member",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             import_limit(p + "B", "5000.00");
             import_limit(p + "A", "5000.00");
         },
         {{"A", 500000}, {"B", 500000}}},
        {"another limit through a member's form, then the merge undone",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             save(p + "B", {{"credit_limit_cents", 70000}});
             undo(p + "A");
         },
         {{"A", 70000}, {"B", 12345}}},
        {"the survivor's limit changed, then the merge undone",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             save(p + "A", {{"credit_limit_cents", 80000}});
             undo(p + "A");
         },
         {{"A", 80000}, {"B", 12345}}},
        {"merged into a survivor without a limit, still merged",
         [&](const std::string& p) { merged(p, 0, "B", 12345); },
         {{"A", 0}, {"B", 0}}},
        {"merged, undone, merged again and a member saved unchanged",
         [&](const std::string& p) {
             merged(p, 500000, "B", 12345);
             undo(p + "A");
             merge(p + "A", p + "B");
             save(p + "B");
         },
         {{"A", 500000}, {"B", 500000}}},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NO_FATAL_FAILURE(cases[i].steps("K" + std::to_string(i) + "-"));
    }
    const auto check = [&](const char* when) {
        const Limits list = listed();
        const std::map<std::string, std::string> file = exported();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(std::string(cases[i].name) + ", " + when);
            const std::string p = "K" + std::to_string(i) + "-";
            for (const auto& [suffix, cents] : cases[i].expected) {
                SCOPED_TRACE(suffix);
                EXPECT_EQ(list.at(p + suffix), cents);
                EXPECT_EQ(file.at(p + suffix), yuan(cents));
                EXPECT_EQ(sale_limit(p + suffix), cents == 0 ? "无" : yuan(cents));
            }
        }
    };
    check("before the restart");
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(serve());
    check("after the restart");
}

// Another user merges, undoes a merge or changes a limit while a form is open. A save that
// keeps the limit its form showed saves its other fields and leaves every limit as it is; a
// save that changes it is refused, nothing written, since the user changed a limit that is
// no longer the one in effect. A caller that sends no base is taken to have read the limit
// in effect, and one that sends no limit leaves it alone.
TEST_F(CustomerLimits, AFormOpenedBeforeAMergeOrAnUndoWritesNoLimitItsUserDidNotChange) {
    const std::string refused = "409 VERSION_CONFLICT 该客户的信用额度在表单打开后已变化，请重新打开该记录后再保存";
    struct Case {
        const char* name;
        std::function<void(const std::string&)> before;    // before the form of <p>B opens
        std::function<void(const std::string&)> meanwhile;  // between its opening and its save
        nlohmann::json changes;                             // what the save changes over the form
        std::string error;                                  // empty: saved
        Limits expected;                                    // by code without the prefix
    };
    const std::vector<Case> cases = {
        {"merged between the opening and a save of the phone",
         [&](const std::string& p) {
             create(p + "A", 500000);
             create(p + "B", 10000);
         },
         [&](const std::string& p) { merge(p + "A", p + "B"); }, {{"phone", "555"}}, "",
         {{"A", 500000}, {"B", 500000}}},
        {"the merge undone between the opening and a save of the phone",
         [&](const std::string& p) { merged(p, 500000, "B", 10000); },
         [&](const std::string& p) { undo(p + "A"); }, {{"phone", "555"}}, "", {{"A", 500000}, {"B", 10000}}},
        {"merged between the opening and a save of another limit",
         [&](const std::string& p) {
             create(p + "A", 500000);
             create(p + "B", 10000);
         },
         [&](const std::string& p) { merge(p + "A", p + "B"); }, {{"phone", "555"}, {"credit_limit_cents", 20000}},
         refused, {{"A", 500000}, {"B", 500000}}},
        {"the merge undone between the opening and a save of another limit",
         [&](const std::string& p) { merged(p, 500000, "B", 10000); },
         [&](const std::string& p) { undo(p + "A"); }, {{"phone", "555"}, {"credit_limit_cents", 600000}}, refused,
         {{"A", 500000}, {"B", 10000}}},
        {"merged between the opening and a save of a limit, both groups showing no limit",
         [&](const std::string& p) {
             create(p + "A", 0);
             create(p + "B", 0);
         },
         [&](const std::string& p) { merge(p + "A", p + "B"); }, {{"phone", "555"}, {"credit_limit_cents", 100000}},
         refused, {{"A", 0}, {"B", 0}}},
        {"merged between the opening and a save of a limit, both groups showing 5,000.00",
         [&](const std::string& p) {
             create(p + "A", 500000);
             create(p + "B", 500000);
         },
         [&](const std::string& p) { merge(p + "A", p + "B"); }, {{"phone", "555"}, {"credit_limit_cents", 100000}},
         refused, {{"A", 500000}, {"B", 500000}}},
        {"the merge undone between the opening and a save of a limit, both showing 5,000.00",
         [&](const std::string& p) { merged(p, 500000, "B", 500000); },
         [&](const std::string& p) { undo(p + "A"); }, {{"phone", "555"}, {"credit_limit_cents", 100000}}, refused,
         {{"A", 500000}, {"B", 500000}}},
        {"another user's limit saved between the opening and a save of the phone",
         [&](const std::string& p) { create(p + "B", 10000); },
         [&](const std::string& p) { save(p + "B", {{"credit_limit_cents", 30000}}); }, {{"phone", "555"}}, "",
         {{"B", 30000}}},
        {"a limit changed against the one the form showed",
         [&](const std::string& p) { merged(p, 500000, "B", 10000); }, [](const std::string&) {},
         {{"phone", "555"}, {"credit_limit_cents", 700000}}, "", {{"A", 700000}, {"B", 700000}}},
    };

    ASSERT_NO_FATAL_FAILURE(serve());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string p = "F" + std::to_string(i) + "-";
        ASSERT_NO_FATAL_FAILURE(c.before(p));
        const nlohmann::json opened = open_form(p + "B");
        ASSERT_NO_FATAL_FAILURE(c.meanwhile(p));
        const HttpReply reply = save_form(opened, c.changes);
        if (c.error.empty()) {
            EXPECT_EQ(reply.status, 200) << reply.body;
        } else {
            EXPECT_EQ(reply.error(), c.error);
        }
        EXPECT_EQ(phone_of(p + "B"), c.error.empty() ? "555" : "");
        const Limits list = listed();
        for (const auto& [suffix, cents] : c.expected) EXPECT_EQ(list.at(p + suffix), cents) << suffix;
    }

    // Callers without a base: the limit sent is compared with the one in effect, and a body
    // without a limit keeps it.
    ASSERT_NO_FATAL_FAILURE(create("N1", 40000));
    const HttpReply bare = call("PUT", "/api/customers/" + std::to_string(ids["N1"]),
                                nlohmann::json{{"code", "N1"}, {"name", "无额度字段"}}.dump());
    EXPECT_EQ(bare.status, 200) << bare.body;
    EXPECT_EQ(listed().at("N1"), 40000);
    ASSERT_NO_FATAL_FAILURE(save("N1", {{"credit_limit_cents", 50000}}));
    EXPECT_EQ(listed().at("N1"), 50000);
}

// A merged-away customer shows its group's limit, which an older version may have stored
// negative: the form saves it with its other fields changed, since it keeps the value the
// form shows; a limit entered negative is still refused.
TEST_F(CustomerLimits, AMemberOfAGroupWhoseStoredLimitIsNegativeSavesItsOtherFields) {
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(merged("G", 500000, "B", 10000));
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        sql_write(db, "UPDATE partner SET credit_limit_cents = -100 WHERE id = " + std::to_string(ids["GA"]) + ";");
    }
    const nlohmann::json opened = open_form("GB");
    ASSERT_EQ(opened["credit_limit_cents"], -100);
    const HttpReply with_base = save_form(opened, {{"phone", "555"}});
    EXPECT_EQ(with_base.status, 200) << with_base.body;
    nlohmann::json without_base = open_form("GB");
    without_base["name"] = "改名";
    const HttpReply bare = call("PUT", "/api/customers/" + std::to_string(ids["GB"]), without_base.dump());
    EXPECT_EQ(bare.status, 200) << bare.body;
    EXPECT_EQ(save_form(open_form("GB"), {{"credit_limit_cents", -200}}).error(), "400 INVALID_INPUT 信用额度不能为负数");
    const nlohmann::json saved = open_form("GB");
    EXPECT_EQ(saved["phone"], "555");
    EXPECT_EQ(saved["name"], "改名");
    EXPECT_EQ(saved["credit_limit_cents"], -100);
}

}  // namespace
