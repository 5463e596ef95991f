// The partner routes on a running server: listing, preview, merge, undo and merge log,
// with their body readings, refusals and permissions.
#include "partner_world.h"
#include "support/server_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;

namespace {

// Seeds three customers, whose partner ids equal their customer ids, and supplier 1, whose partner
// id is 40. K3 and G1 share a tax number once normalized, so the preview has a group from the
// start. The requests go through a running server as an admin.
class PartnerRoutes : public ServerFixture {
protected:
    void SetUp() override {
        add_customer(db(), 3, {"K3", "丙客户", "９１-ab 12", ""});
        add_customer(db(), 5, {"K5", "戊客户"});
        add_customer(db(), 7, {"K7", "庚客户"});
        add_supplier(db(), 1, 40, {"G1", "甲供应商", "91AB12", ""});
        start_server("local");
        admin = admin_session();
    }
    HttpReply post(const std::string& path, const std::string& body) { return as_admin("POST", path, body); }
    // Returns one "id|is_customer|is_supplier|merged_into" entry per partner, ordered by id. Tests
    // compare it before and after a request to show that a refusal changed nothing.
    std::string partner_state() {
        std::string out;
        for (const std::string& row : sql_rows(db(), "SELECT id, is_customer, is_supplier, merged_into FROM partner "
                                                     "ORDER BY id;")) {
            out += row + ";";
        }
        return out;
    }
};

}  // namespace

TEST_F(PartnerRoutes, MergeReadsItsIdsLeniently) {
    add_ledger_row(db(), {10, "C:3", "丙客户", 1, 1500});
    // A merge only redirects partners; the ledger rows keep their old key, so the whole table is
    // compared afterwards.
    const auto ledger_before = sql_rows(db(), "SELECT * FROM ar_ap_entry ORDER BY id;");

    // The target 40.9 is cut to 40, but a fractional source such as 7.5 is skipped. Text counts by
    // its leading integer, so " 5x" gives 5, while "x" and the overflowing number give nothing.
    // The repeated 3 is kept once, leaving 3 and 5.
    const HttpReply reply = post("/api/partners/merge", R"({"target_id":40.9,"source_ids":["3",3," 5x",7.5,null,"x",)"
                                                        R"(true,[7],"99999999999999999999"]})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"({"ok":true,"log_id":1,"target_id":40,"target_code":"G1",)"
                                                  R"("target_name":"甲供应商","source_ids":[3,5]})"));
    // Partner 40 gains the customer role from its sources, which keep their own flags and now
    // point to 40. Partner 7 is untouched, since neither 7.5 nor [7] was read as 7.
    EXPECT_EQ(partner_state(), "3|1|0|40;5|1|0|40;7|1|0|0;40|1|1|0;");
    EXPECT_EQ(sql_rows(db(), "SELECT * FROM ar_ap_entry ORDER BY id;"), ledger_before);
    EXPECT_THAT(sql_rows(db(), "SELECT actor FROM partner_merge_log;"), testing::ElementsAre("admin"));
}

TEST_F(PartnerRoutes, RefusalsAnswerWithTheirCodesAndWriteNothing) {
    struct Case {
        const char* path;
        const char* body;
        const char* error;
    };
    // An empty body reads like {}, and a source_ids that is no array reads like an empty list. A
    // target_id or log_id that is absent answers 400, but one of the wrong type, null included,
    // answers 500.
    const Case cases[] = {
        {"/api/partners/merge", "{}", "400 INVALID_INPUT 请选择保留档案"},
        {"/api/partners/merge", "", "400 INVALID_INPUT 请选择保留档案"},
        {"/api/partners/merge", R"({"source_ids":[5]})", "400 INVALID_INPUT 请选择保留档案"},
        {"/api/partners/merge", R"({"target_id":3})", "400 INVALID_INPUT 请选择至少一个要合并的档案，且不能与保留档案相同"},
        {"/api/partners/merge", R"({"target_id":3,"source_ids":"5"})", "400 INVALID_INPUT 请选择至少一个要合并的档案，且不能与保留档案相同"},
        {"/api/partners/merge", R"({"target_id":99,"source_ids":[5]})", "404 NOT_FOUND 保留档案不存在"},
        {"/api/partners/merge", "{", "400 BAD_REQUEST 请求体不是合法 JSON"},
        {"/api/partners/merge", R"({"target_id":"3","source_ids":[5]})", "500 INTERNAL 服务器内部错误: "},
        {"/api/partners/merge", R"({"target_id":true,"source_ids":[5]})", "500 INTERNAL 服务器内部错误: "},
        {"/api/partners/merge", R"({"target_id":null,"source_ids":[5]})", "500 INTERNAL 服务器内部错误: "},
        {"/api/partners/merge", R"([3,5])", "500 INTERNAL 服务器内部错误: "},
        {"/api/partners/undo", "{}", "400 INVALID_INPUT 请指定合并记录"},
        {"/api/partners/undo", "", "400 INVALID_INPUT 请指定合并记录"},
        {"/api/partners/undo", R"({"log_id":-1})", "400 INVALID_INPUT 请指定合并记录"},
        {"/api/partners/undo", R"({"log_id":4})", "404 NOT_FOUND 合并日志不存在"},
        {"/api/partners/undo", R"({"log_id":"1"})", "500 INTERNAL 服务器内部错误: "},
    };
    const std::string before = partner_state();
    for (const Case& c : cases) {
        // Only the start is matched, because the expected text for the 500 answers ends at the
        // prefix and the detail after it is left open.
        EXPECT_THAT(post(c.path, c.body).error(), testing::StartsWith(c.error)) << c.path << " " << c.body;
    }
    EXPECT_EQ(partner_state(), before);
    EXPECT_THAT(sql_rows(db(), "SELECT COUNT(*) FROM partner_merge_log;"), testing::ElementsAre("0"));
}

TEST_F(PartnerRoutes, ViewerReadsButMayNotMergeOrUndo) {
    const SessionCookie viewer = session_of("viewer", "viewer");
    for (const char* path : {"/api/partners", "/api/partners/merge-preview", "/api/partners/merge-log"}) {
        EXPECT_EQ(client().send_as(viewer, "GET", path).status, 200) << path;
    }
    for (const char* path : {"/api/partners/merge", "/api/partners/undo"}) {
        // One body carries the fields of both routes, so the answer comes from the missing
        // permission and not from an incomplete request. Undo asks for the same customer.write
        // permission as merge.
        EXPECT_EQ(client().send_as(viewer, "POST", path, R"({"target_id":40,"source_ids":[3],"log_id":1})").error(),
                  "403 FORBIDDEN 没有权限执行该操作: customer.write");
    }
    EXPECT_EQ(partner_state(), "3|1|0|0;5|1|0|0;7|1|0|0;40|0|1|0;");
}

TEST_F(PartnerRoutes, ListFiltersByExactRoleAndShowsMergedPartners) {
    // After this merge partner 40 is customer and supplier at once, so G1 passes both role filters
    // below.
    ASSERT_EQ(post("/api/partners/merge", R"({"target_id":40,"source_ids":[3]})").status, 200);
    sql_write(db(), "UPDATE partner SET is_deleted = 1 WHERE id = 7;");
    const auto codes = [&](const std::string& query) {
        std::vector<std::string> out;
        for (const auto& p : as_admin("GET", "/api/partners" + query).json()) out.push_back(p["code"]);
        return out;
    };
    // K7 is gone because its partner row is flagged deleted, while the merged K3 stays listed.
    EXPECT_EQ(codes(""), (std::vector<std::string>{"G1", "K3", "K5"}));
    EXPECT_EQ(codes("?role=Customer"), codes(""));
    EXPECT_EQ(codes("?role=customer"), (std::vector<std::string>{"G1", "K3", "K5"}));
    EXPECT_EQ(codes("?role=supplier"), (std::vector<std::string>{"G1"}));
    const auto list = as_admin("GET", "/api/partners?role=customer").json();
    // The id is the partner's, whereas supplier_ids holds the id from the supplier table. A
    // merged_into of 0 means the partner is not merged.
    EXPECT_EQ(list[0], nlohmann::json::parse(R"({"id":40,"code":"G1","name":"甲供应商","is_customer":true,)"
                                             R"("is_supplier":true,"merged_into":0,"origin":"AUTO_ARCHIVE",)"
                                             R"("status":true,"supplier_ids":[1]})"));
    EXPECT_EQ(list[1]["merged_into"], 40);
}

// A customer or supplier deleted through its form is gone from the partner list (so from
// the merge panel's candidates) and is refused as a merge target or source, nothing written.
TEST_F(PartnerRoutes, ADeletedCustomerOrSupplierIsNeitherListedNorMerged) {
    // The paths take customer and supplier ids, so deleting supplier 1 is what removes partner 40.
    for (const char* path : {"/api/customers/7", "/api/suppliers/1"}) {
        const HttpReply deleted = as_admin("DELETE", path);
        ASSERT_EQ(deleted.status, 200) << path << " " << deleted.body;
    }
    for (const char* query : {"", "?role=customer", "?role=supplier"}) {
        std::vector<std::string> codes;
        for (const auto& p : as_admin("GET", std::string("/api/partners") + query).json()) codes.push_back(p["code"]);
        // The cast to std::string makes this compare the text; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(codes, (query == std::string("?role=supplier") ? std::vector<std::string>{}
                                                                  : std::vector<std::string>{"K3", "K5"}))
            << query;
    }
    const std::string before = partner_state();
    // In the last case source 3 is valid and only 40 is gone, yet the whole merge is refused. The
    // state check below would show it if 3 had been merged by itself.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"target_id":7,"source_ids":[5]})", "404 NOT_FOUND 保留档案不存在"},
        {R"({"target_id":40,"source_ids":[5]})", "404 NOT_FOUND 保留档案不存在"},
        {R"({"target_id":5,"source_ids":[7]})", "404 NOT_FOUND 被合并档案 #7 不存在"},
        {R"({"target_id":5,"source_ids":[3,40]})", "404 NOT_FOUND 被合并档案 #40 不存在"},
    };
    for (const auto& [body, error] : cases) EXPECT_EQ(post("/api/partners/merge", body).error(), error) << body;
    EXPECT_EQ(partner_state(), before);
    EXPECT_THAT(sql_rows(db(), "SELECT COUNT(*) FROM partner_merge_log;"), testing::ElementsAre("0"));
}

// Code, name and status are the customer's or supplier's as saved through its form since;
// a partner that is both shows its customer's. A merge log keeps what it recorded.
TEST_F(PartnerRoutes, ListAndMergeLogShowTheRecordsCurrentCodeNameAndStatus) {
    // Links a second supplier to partner 7 through the legacy map, making it customer and supplier
    // at once. Its supplier name is 庚供应商, so the list below reveals which of the two records is
    // shown.
    sql_write(db(), R"(INSERT INTO supplier (id, code, name, status, is_deleted, created_at, updated_at)
                       VALUES (2, 'G2', '庚供应商', 1, 0, 'now', 'now');
                       INSERT INTO partner_legacy_map (side, legacy_id, partner_id, legacy_code, partner_code, created_at)
                       VALUES ('supplier', 2, 7, 'G2', 'G2', 'now');
                       UPDATE partner SET is_supplier = 1 WHERE id = 7;)");
    const auto save = [&](const std::string& path, const nlohmann::json& body) {
        const HttpReply reply = as_admin("PUT", path, body.dump());
        // A failed ASSERT inside a lambda leaves only the lambda, so the test would still run on
        // after a refused save.
        ASSERT_EQ(reply.status, 200) << reply.body;
    };
    save("/api/customers/5", {{"code", "K5X"}, {"name", "戊客户改"}, {"status", false}});
    save("/api/suppliers/1", {{"code", "A1"}, {"name", "甲供应商改"}, {"status", false}});
    ASSERT_EQ(post("/api/partners/merge", R"({"target_id":40,"source_ids":[5]})").status, 200);
    // This save comes after the merge on purpose: the list must follow it and show A2, while the
    // merge log must still hold A1 from the moment of the merge.
    save("/api/suppliers/1", {{"code", "A2"}, {"name", "甲供应商又改"}, {"status", true}});

    std::vector<std::string> listed;
    for (const auto& p : as_admin("GET", "/api/partners").json()) {
        listed.push_back(std::to_string(p["id"].get<std::int64_t>()) + " " + p["code"].get<std::string>() + " " +
                         p["name"].get<std::string>() + " " + (p["status"] ? "启用" : "停用"));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"40 A2 甲供应商又改 启用", "3 K3 丙客户 启用", "5 K5X 戊客户改 停用",
                                                "7 K7 庚客户 启用"}));
    const auto log = as_admin("GET", "/api/partners/merge-log").json();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["target_code"], "A1");
    EXPECT_EQ(log[0]["target_name"], "甲供应商改");
    // The snapshot stores the status as a number, unlike the list, which answers with true or
    // false.
    EXPECT_EQ(log[0]["target_snapshot"]["status"], 0);
    EXPECT_EQ(log[0]["sources_snapshot"][0]["code"], "K5X");
    EXPECT_EQ(log[0]["sources_snapshot"][0]["status"], 0);
}

TEST_F(PartnerRoutes, PreviewAnswersTheJsonFormThatNoCacheKeeps) {
    // The control byte has to survive the database, the escaping and the HTTP reply, and two
    // records with the same name are needed to form a group that shows it.
    add_customer(db(), 8, {"K8", "A\x01" "B"});
    add_customer(db(), 9, {"K9", "A\x01" "B"});
    const HttpReply reply = as_admin("GET", "/api/partners/merge-preview");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.header("Cache-Control"), "no-store");
    const nlohmann::json j = reply.json();
    // One group is the seeded pair K3 and G1 on their tax number, the other is K8 and K9 on their
    // name.
    EXPECT_EQ(j["groups"], 2);
    EXPECT_EQ(j["candidates"][0]["match"], "税号相同");
    EXPECT_EQ(j["candidates"][0]["match_value"], "91AB12");
    EXPECT_EQ(j["candidates"][1]["rows"][0]["name"], "A\x01" "B");
}

TEST_F(PartnerRoutes, MergeLogShowsWhetherEachMergeCanStillBeUndone) {
    ASSERT_EQ(post("/api/partners/merge", R"({"target_id":40,"source_ids":[3]})").status, 200);
    auto log = as_admin("GET", "/api/partners/merge-log").json();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["can_undo"], true);
    EXPECT_EQ(log[0]["undo_reason"], "");
    // The log gives the source ids as text, while the merge and undo replies give them as an
    // array.
    EXPECT_EQ(log[0]["source_ids"], "3");
    // Both the customer key and the partner key of the source are recorded.
    EXPECT_EQ(log[0]["source_keys"], nlohmann::json::parse(R"(["C:3","P:3"])"));
    EXPECT_EQ(log[0]["target_snapshot"]["code"], "G1");
    // This records the target as it was before the merge; partner 40 itself has become a customer
    // since.
    EXPECT_EQ(log[0]["target_is_customer"], false);
    EXPECT_FALSE(log[0].contains("ledger_mark"));

    // A row written under the source's key after the merge is what blocks the undo. The id is huge
    // but still fits a signed 64-bit integer, whose limit is about 9.22e18.
    add_ledger_row(db(), {9'000'000'000'000'000'000, "C:3", "丙客户", 1, 100});
    const std::string text = "合并后已有新业务写入被合并单位（台账 1 条、收付款 0 条），撤销会割裂新单据";
    log = as_admin("GET", "/api/partners/merge-log").json();
    EXPECT_EQ(log[0]["can_undo"], false);
    EXPECT_EQ(log[0]["undo_reason"], text);
    EXPECT_EQ(post("/api/partners/undo", R"({"log_id":1})").error(), "400 MERGE_UNDO_BLOCKED " + text);

    // Deleting the row lifts the block. The two log columns are filled with text that is not JSON,
    // to show that neither the undo nor the listing fails on it; they read as an empty object and
    // an empty array further down.
    sql_write(db(), "DELETE FROM ar_ap_entry; UPDATE partner_merge_log SET target_snapshot = '{x', moved_maps = 'no';");
    // As with target_id, a fractional log_id is cut, so 1.7 addresses log 1.
    const HttpReply undone = post("/api/partners/undo", R"({"log_id":1.7})");
    ASSERT_EQ(undone.status, 200) << undone.body;
    EXPECT_EQ(undone.json()["source_ids"], nlohmann::json::parse("[3]"));
    log = as_admin("GET", "/api/partners/merge-log").json();
    EXPECT_EQ(log[0]["can_undo"], false);
    EXPECT_EQ(log[0]["undo_reason"], "已撤销");
    EXPECT_EQ(log[0]["undone_by"], "admin");
    EXPECT_EQ(log[0]["target_snapshot"], nlohmann::json::object());
    EXPECT_EQ(log[0]["moved_maps"], nlohmann::json::array());
    // The time of the first undo differs on each run, so the expected message takes it from the
    // log entry.
    EXPECT_EQ(post("/api/partners/undo", R"({"log_id":1})").error(),
              "400 MERGE_UNDO_BLOCKED 该合并已于 " + log[0]["undone_at"].get<std::string>() + " 撤销，不能重复撤销");
}

TEST_F(PartnerRoutes, MergeLogLimitReadsLikeAnInteger) {
    for (int i = 0; i < 12; ++i) {
        sql_write(db(), "INSERT INTO partner_merge_log (id, target_partner_id, actor, created_at, undone_at) VALUES (" +
                            std::to_string(i + 1) + ", 40, 'a', 't', 'u');");
    }
    const auto count = [&](const std::string& query) { return as_admin("GET", "/api/partners/merge-log" + query).json().size(); };
    EXPECT_EQ(count(""), 12u);
    // Reading stops at the first character that is no digit, so "10x" gives 10, and a leading
    // blank, sent as %20, is skipped. Text without a number, zero and a value too large for the
    // range all leave the twelve rows uncut.
    EXPECT_EQ(count("?limit=10x"), 10u);
    EXPECT_EQ(count("?limit=abc"), 12u);
    EXPECT_EQ(count("?limit=%203"), 3u);
    EXPECT_EQ(count("?limit=0"), 12u);
    EXPECT_EQ(count("?limit=99999999999"), 12u);
    // With a limit of one the entry with the highest id remains, so the log runs from newest to
    // oldest.
    EXPECT_EQ(as_admin("GET", "/api/partners/merge-log?limit=1").json()[0]["id"], 12);
}

TEST_F(PartnerRoutes, AfterAMergeTheAgingReportShowsTheSourcesReceivableUnderTheTarget) {
    add_ledger_row(db(), {10, "C:3", "丙客户", 1, 1500});
    // Returns each row of the receivable report as "partner_key total", the total in cents.
    const auto aged = [&] {
        std::vector<std::string> out;
        for (const auto& row : as_admin("GET", "/api/reports/ar-ap-aging?direction=1").json()) {
            out.push_back(row["partner_key"].get<std::string>() + " " + std::to_string(row["total_cents"].get<std::int64_t>()));
        }
        return out;
    };
    // The ledger row is stored under C:3, but the report already groups it under the partner key
    // P:3.
    EXPECT_EQ(aged(), (std::vector<std::string>{"P:3 1500"}));
    ASSERT_EQ(post("/api/partners/merge", R"({"target_id":40,"source_ids":["3",3,7.5,null]})").json()["source_ids"],
              nlohmann::json::parse("[3]"));
    EXPECT_EQ(aged(), (std::vector<std::string>{"P:40 1500"}));
    ASSERT_EQ(post("/api/partners/undo", R"({"log_id":1})").status, 200);
    // The amount returns to P:3 once the undo clears the link, with no change to the ledger in the
    // test between the three readings.
    EXPECT_EQ(aged(), (std::vector<std::string>{"P:3 1500"}));
}
