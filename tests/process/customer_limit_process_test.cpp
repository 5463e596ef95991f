// Customers' credit limits through merges, undos, saves through the form and import files,
// checked in the real server process before and after a restart: the list, the export and
// the sales credit check all show one limit per customer, that of its group while merged
// and its own again once the merge is undone.
#include "process/serving.h"

#include "support/document_seed.h"
#include "support/python_readers.h"
#include "support/served_http.h"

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

}  // namespace
