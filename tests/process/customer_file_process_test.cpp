// Customers merged into another one, through the server process: their export carries the
// limit in effect, importing it back changes no limit, and an empty limit cell writes none,
// so undoing the merge shows each customer's own limit again.
#include "process/serving.h"

#include "support/python_readers.h"

#include <map>

using namespace vantri;
using namespace vantri::test;

namespace {

using Limits = std::map<std::string, std::int64_t>;

class MergedCustomerFiles : public ServedProcessTest {
protected:
    // M1 (1,000.00), M2 (2,000.55) and M3 (no limit), M2 and M3 then merged into M1.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(serve());
        const std::int64_t m1 = create("M1", "甲", 100000);
        const std::int64_t m2 = create("M2", "乙", 200055);
        const std::int64_t m3 = create("M3", "丙", 0);
        const HttpReply merged = call("POST", "/api/partners/merge",
                                      nlohmann::json{{"target_id", m1}, {"source_ids", {m2, m3}}}.dump());
        ASSERT_EQ(merged.status, 200) << merged.body;
        merge_log = merged.json()["log_id"].get<std::int64_t>();
    }

    std::int64_t create(const std::string& code, const std::string& name, std::int64_t cents) {
        const HttpReply reply = call("POST", "/api/customers",
                                     nlohmann::json{{"code", code}, {"name", name}, {"credit_limit_cents", cents}}.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }

    // The limit of each customer as the list shows it.
    Limits listed() {
        Limits limits;
        for (const auto& c : call("GET", "/api/customers").json()) {
            limits[c["code"].get<std::string>()] = c["credit_limit_cents"].get<std::int64_t>();
        }
        return limits;
    }

    // The 信用额度（元） cell of each exported customer.
    std::map<std::string, std::string> exported(const std::string& workbook) {
        std::map<std::string, std::string> cells;
        const nlohmann::json rows = python_xlsx_sheet(workbook)["rows"];
        for (std::size_t r = 1; r < rows.size(); ++r) cells[rows[r][0]["v"].get<std::string>()] = rows[r][5]["v"].get<std::string>();
        return cells;
    }

    // Every partner's limit and every customer's own column, as stored.
    std::vector<std::string> stored() {
        Db db(sandbox.data_dir() / "app.db", 1);
        return sql_rows(db, "SELECT 'partner', code, credit_limit_cents FROM partner UNION ALL "
                            "SELECT 'customer', code, credit_limit_cents FROM customer ORDER BY 1, 2;");
    }

    HttpReply import(const std::string& workbook) { return call("POST", "/api/customers/import", workbook); }

    std::int64_t merge_log = 0;
};

}  // namespace

TEST_F(MergedCustomerFiles, TheExportCarriesTheLimitInEffectAndImportsBackChangingNoLimit) {
    const Limits list_before = listed();
    EXPECT_EQ(list_before, (Limits{{"M1", 100000}, {"M2", 100000}, {"M3", 100000}}));
    const std::vector<std::string> stored_before = stored();

    const HttpReply file = call("GET", "/api/customers/export");
    ASSERT_EQ(file.status, 200) << file.body;
    EXPECT_EQ(exported(file.body),
              (std::map<std::string, std::string>{{"M1", "1000.00"}, {"M2", "1000.00"}, {"M3", "1000.00"}}));

    const HttpReply back = import(file.body);
    ASSERT_EQ(back.status, 200) << back.body;
    EXPECT_EQ(back.json()["updated"], 0);
    EXPECT_EQ(listed(), list_before);
    EXPECT_EQ(stored(), stored_before);
    EXPECT_EQ(exported(call("GET", "/api/customers/export").body), exported(file.body));
}

TEST_F(MergedCustomerFiles, AnEmptyLimitCellWritesNoLimitSoUndoingTheMergeShowsTheCustomersOwn) {
    const std::vector<std::string> stored_before = stored();
    const HttpReply sent = import(python_xlsx_workbook({{"编码", "名称", "信用额度（元）"}, {"M2", "乙改", nullptr},
                                                        {"M3", "丙改", ""}, {"M1", "", nullptr}}));
    ASSERT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.json()["updated"], 2);
    EXPECT_EQ(stored(), stored_before);

    const HttpReply undone = call("POST", "/api/partners/undo", nlohmann::json{{"log_id", merge_log}}.dump());
    ASSERT_EQ(undone.status, 200) << undone.body;
    EXPECT_EQ(listed(), (Limits{{"M1", 100000}, {"M2", 200055}, {"M3", 0}}));
    EXPECT_EQ(exported(call("GET", "/api/customers/export").body),
              (std::map<std::string, std::string>{{"M1", "1000.00"}, {"M2", "2000.55"}, {"M3", "0.00"}}));

    // And after a restart.
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_EQ(listed(), (Limits{{"M1", 100000}, {"M2", 200055}, {"M3", 0}}));
}
