// What a customer or supplier owes, through the real server over a real database: a
// record with anything open is kept from deletion and settled while disabled; an advance
// counts against what is owed in the aging, the dashboard and the credit check as it does
// in the statement, and is set against a later sale; a document without a counterparty
// record is settled at the counter and leaves no debt behind.
#include "finance_server_fixture.h"


#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

class PartnerBalances : public FinanceServerTest {
protected:
    HttpReply post(const std::string& path, const nlohmann::json& body) { return as_admin("POST", path, body.dump()); }
    nlohmann::json ok(const std::string& method, const std::string& path, const nlohmann::json& body = nullptr) {
        const HttpReply reply = as_admin(method, path, body.is_null() ? "" : body.dump());
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
        return reply.status == 200 ? reply.json() : nlohmann::json();
    }
    static nlohmann::json receipt(int direction, const std::string& key, std::int64_t cents, const std::string& date,
                                  nlohmann::json allocations = nlohmann::json::array()) {
        return {{"direction", direction}, {"partner_key", key},   {"amount_cents", cents},
                {"account_id", 1},        {"method", "CASH"},     {"settled_on", date},
                {"allocations", std::move(allocations)}};
    }
    // One unit of item A from warehouse 1, saved and approved as the pages send it.
    static nlohmann::json document(const std::string& type, std::int64_t partner_id, const std::string& partner,
                                   std::int64_t price, const std::string& date) {
        return {{"doc_type", type},
                {"warehouse_id", 1},
                {"doc_date", date},
                {"partner_id", partner_id},
                {"partner", partner},
                {"save_as_draft", false},
                {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", price}, {"tax_rate_bp", 0}}}}};
    }
    std::int64_t approve(const nlohmann::json& doc) { return ok("POST", "/api/documents", doc)["id"]; }
    std::int64_t entry_of(std::int64_t doc_id) { return entry_of_document(db(), doc_id); }
    // The aging's receivable row of a folded key, or null.
    nlohmann::json aging_row(const std::string& key, const std::string& as_of) {
        for (const nlohmann::json& row : ok("GET", "/api/reports/ar-ap-aging?direction=1&as_of=" + as_of)) {
            if (row["partner_key"] == key) return row;
        }
        return nullptr;
    }
    std::int64_t closing(const std::string& key, const std::string& to) {
        return ok("GET", "/api/reports/statement?direction=1&partner_key=" + key + "&to=" + to)["closing_cents"];
    }
    std::vector<std::string> debtors(const std::string& today) {
        std::vector<std::string> names;
        const nlohmann::json dashboard = ok("GET", "/api/reports/dashboard?today=" + today);
        for (const nlohmann::json& d : dashboard["top_debtors"]) {
            names.push_back(d["name"].get<std::string>() + " " + std::to_string(d["outstanding_cents"].get<std::int64_t>()));
        }
        return names;
    }
};

TEST_F(PartnerBalances, ACustomerOrSupplierWithAnythingOpenIsKeptFromDeletionAndSettledWhileDisabled) {
    // 乙公司 pays 15.00 for its sale of 10.00: 5.00 is paid ahead.
    ok("POST", "/api/settlements", receipt(1, "C:2", 1500, "2025-03-08", {{{"entry_id", w.e3}, {"amount_cents", 1000}}}));
    struct Case {
        std::string path;
        nlohmann::json record;
        nlohmann::json settlement;
        std::string refusal;
    } const cases[] = {
        {"/api/customers/1",
         {{"code", "C1"}, {"name", "甲公司"}, {"credit_limit_cents", 100000}, {"status", false}},
         receipt(1, "C:1", 75000, "2025-03-09",
                 {{{"entry_id", w.e1}, {"amount_cents", 80000}}, {{"entry_id", w.r1}, {"amount_cents", -5000}}}),
         "400 OPEN_BALANCE 该客户仍有未结清的应收或预收款（余额 750.00 元），不能删除，可以停用；停用后仍可在「收付款」中核销"},
        {"/api/suppliers/1",
         {{"code", "S1"}, {"name", "供应商一"}, {"status", false}},
         receipt(-1, "S:1", 5000, "2025-03-09", {{{"entry_id", w.payable}, {"amount_cents", 5000}}}),
         "400 OPEN_BALANCE 该供应商仍有未结清的应付或预付款（余额 50.00 元），不能删除，可以停用；停用后仍可在「收付款」中核销"},
        {"/api/customers/2",
         {{"code", "C2"}, {"name", "乙公司"}, {"credit_limit_cents", 0}, {"status", false}},
         {},
         "400 OPEN_BALANCE 该客户仍有未结清的应收或预收款（余额 -5.00 元），不能删除，可以停用；停用后仍可在「收付款」中核销"},
    };
    for (const Case& c : cases) {
        const std::string before = settlement_footprint(db());
        EXPECT_EQ(as_admin("DELETE", c.path).error(), c.refusal) << c.path;
        EXPECT_EQ(settlement_footprint(db()), before);
        ok("PUT", c.path, c.record);
        if (c.settlement.is_null()) continue;
        // Disabled, its open entries are still settled under the key the page offers it by.
        ok("POST", "/api/settlements", c.settlement);
        ok("DELETE", c.path);
    }
    EXPECT_EQ(sql_rows(db(), "SELECT id || ' ' || status || ' ' || is_deleted FROM customer ORDER BY id"),
              (std::vector<std::string>{"1 0 1", "2 0 0"}));
    EXPECT_EQ(sql_rows(db(), "SELECT status || ' ' || is_deleted FROM supplier"), std::vector<std::string>{"0 1"});
}

TEST_F(PartnerBalances, AnAdvanceCountsAgainstWhatIsOwedUntilItIsSetAgainstALaterSale) {
    const std::int64_t customer = ok("POST", "/api/customers",
                                     {{"code", "C3"}, {"name", "丙公司"}, {"credit_limit_cents", 15000}})["id"];
    const std::string key = "C:" + std::to_string(customer);
    const std::string folded = "P:" + std::to_string(customer);
    const std::int64_t advance = ok("POST", "/api/settlements", receipt(1, key, 10000, "2025-03-01"))["id"];
    const std::int64_t sale = entry_of(approve(document("SAL_OUT", customer, "", 10000, "2025-03-05")));

    // Ageing, statement and dashboard agree: owed back before the sale, nothing after it.
    const nlohmann::json ahead = aging_row(folded, "2025-03-03");
    ASSERT_FALSE(ahead.is_null());
    EXPECT_EQ(ahead["total_cents"], -10000);
    EXPECT_EQ(ahead["not_due_cents"], -10000);
    EXPECT_EQ(closing(key, "2025-03-03"), -10000);
    EXPECT_EQ(aging_row(folded, "2025-03-10"), nullptr);
    EXPECT_EQ(closing(key, "2025-03-10"), 0);
    EXPECT_EQ(debtors("2025-03-10"), (std::vector<std::string>{"甲公司 75000", "乙公司 1000"}));

    // The next sale meets a customer who owes nothing: within its limit of 150.00.
    const std::int64_t second = entry_of(approve(document("SAL_OUT", customer, "", 10000, "2025-03-20")));
    EXPECT_EQ(aging_row(folded, "2025-03-25")["total_cents"], 10000);
    // Set against what is owed longest: the first sale, 36 days overdue.
    const nlohmann::json both = aging_row(folded, "2025-04-10");
    EXPECT_EQ(both["d31_60_cents"], 0);
    EXPECT_EQ(both["d1_30_cents"], 10000);

    // The advance is set against the first sale in two goes, which the list then shows
    // settled by one allocation.
    const std::string apply = "/api/settlements/" + std::to_string(advance) + "/apply";
    EXPECT_EQ(ok("POST", apply, {{"allocations", {{{"entry_id", sale}, {"amount_cents", 4000}}}}})["unallocated_cents"],
              6000);
    EXPECT_EQ(ok("POST", apply, {{"allocations", {{{"entry_id", sale}, {"amount_cents", 6000}}}}})["unallocated_cents"],
              0);
    EXPECT_EQ(sql_rows(db(), "SELECT status FROM ar_ap_entry WHERE id = " + std::to_string(sale)),
              std::vector<std::string>{"SETTLED"});
    EXPECT_EQ(sql_rows(db(), "SELECT amount_cents FROM settlement_allocation WHERE settlement_id = " + std::to_string(advance)),
              std::vector<std::string>{"10000"});
    EXPECT_EQ(ok("GET", "/api/settlements?direction=1&partner_key=" + key)[0]["unallocated_cents"], 0);
    EXPECT_EQ(aging_row(folded, "2025-04-10"), both);
    EXPECT_EQ(closing(key, "2025-04-10"), 10000);
    EXPECT_EQ(sql_rows(db(), "SELECT action || ' ' || detail FROM audit_log WHERE entity = 'settlement' AND action = 'apply' ORDER BY id"),
              (std::vector<std::string>{R"(apply {"amount_cents":4000,"entries":1})",
                                        R"(apply {"amount_cents":6000,"entries":1})"}));

    // Nothing is left to set against the second sale; once reversed, the advance is gone.
    const std::string before = settlement_footprint(db());
    EXPECT_EQ(as_admin("POST", apply, nlohmann::json{{"allocations", {{{"entry_id", second}, {"amount_cents", 100}}}}}.dump())
                  .error(),
              "400 SETTLE_OVER 冲抵合计 1.00 元超过收付款 SK20250301-0001 未分摊的 0.00 元，请减少勾选的单据或本次分摊");
    EXPECT_EQ(settlement_footprint(db()), before);
    const std::string counter = ok("POST", "/api/settlements/" + std::to_string(advance) + "/reverse")["settle_no"];
    EXPECT_EQ(as_admin("POST", apply, nlohmann::json{{"allocations", {{{"entry_id", second}, {"amount_cents", 100}}}}}.dump())
                  .error(),
              "400 INVALID_STATUS 收付款 SK20250301-0001 已被 " + counter + " 撤销，不能再冲抵单据");
    EXPECT_EQ(sql_rows(db(), "SELECT status FROM ar_ap_entry WHERE id = " + std::to_string(sale)),
              std::vector<std::string>{"OPEN"});
    EXPECT_EQ(sql_rows(db(), "SELECT SUM(unallocated_cents) FROM settlement"), std::vector<std::string>{"0"});
}

TEST_F(PartnerBalances, AnAdvanceLowersWhatTheCreditCheckCounts) {
    const std::int64_t customer = ok("POST", "/api/customers",
                                     {{"code", "C3"}, {"name", "丙公司"}, {"credit_limit_cents", 15000}})["id"];
    ok("POST", "/api/settlements", receipt(1, "C:" + std::to_string(customer), 10000, "2025-03-01"));
    approve(document("SAL_OUT", customer, "", 10000, "2025-03-05"));
    approve(document("SAL_OUT", customer, "", 10000, "2025-03-06"));
    EXPECT_EQ(post("/api/documents", document("SAL_OUT", customer, "", 5001, "2025-03-07")).error(),
              "400 CREDIT_LIMIT_WARNING 超出客户信用额度：客户 丙公司 信用额度 150.00，已占用 100.00，本次 50.01，超出 0.01");
}

TEST_F(PartnerBalances, ADocumentWithoutACounterpartyRecordIsSettledAtTheCounter) {
    struct Case {
        std::string type;
        std::int64_t partner_id;
        std::string partner;
        bool posts;
    } const cases[] = {
        {"SAL_OUT", 0, "", false},      {"SAL_RET", 0, "", false},     {"SAL_OUT", 0, "路人", false},
        {"PUR_IN", 0, "临时供应商", false}, {"PUR_RET", 0, "临时供应商", false}, {"SAL_OUT", 2, "", true},
    };
    for (const Case& c : cases) {
        const std::int64_t id = approve(document(c.type, c.partner_id, c.partner, 3000, "2025-03-08"));
        EXPECT_EQ(sql_rows(db(), "SELECT COUNT(*) FROM ar_ap_entry WHERE doc_id = " + std::to_string(id)),
                  std::vector<std::string>{c.posts ? "1" : "0"})
            << c.type << " " << c.partner;
    }
    for (const nlohmann::json& row : ok("GET", "/api/reports/ar-ap-aging?as_of=2025-03-10")) {
        EXPECT_TRUE(row["partner_key"].get<std::string>().starts_with("P:")) << row.dump();
    }
    EXPECT_EQ(debtors("2025-03-10"), (std::vector<std::string>{"甲公司 75000", "乙公司 4000"}));
    // The walk-in sale is reversed like any other.
    const std::int64_t walk_in = approve(document("SAL_OUT", 0, "", 3000, "2025-03-09"));
    ok("POST", "/api/documents/" + std::to_string(walk_in) + "/reverse", {{"version", 1}});
}

}  // namespace
