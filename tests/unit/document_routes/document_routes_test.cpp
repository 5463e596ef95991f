// The document routes through the real HttpServer on a loopback port, over the document
// seed: saving drafts (idempotent, also in parallel), reading, changing, deleting,
// listing, the body and query readers, and the permissions per role and type.
#include "support/server_fixture.h"

#include "core/logger.h"
#include "documents/doc_json.h"
#include "support/document_seed.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// One line of item 1, 2 × 12.34 = 24.68, with a free-text partner and no tax rate. The fixed
// request_id makes a second POST of this text a repeat, so a test that needs another document must
// change it or use sale_body. Other tests parse it and alter fields for their PUT bodies.
constexpr const char* kSaleR1 =
    R"({"doc_type":"SAL_OUT","warehouse_id":1,"doc_date":"2025-03-07","partner":"散客","save_as_draft":true,)"
    R"("request_id":"r-1","lines":[{"item_id":1,"qty":"2","price_cents":1234}]})";

// Each test talks to the server over HTTP as admin, or as another role through client().send_as,
// and then checks the stored rows through count and sql_rows. Two tests also reach into
// services.documents to act between a commit and its answer.
class DocumentRoutes : public ServerFixture {
protected:
    void SetUp() override {
        seed = seed_document_world(db());
        start_server("local");
        admin = admin_session();
    }

    // A sales draft body of one line of A at `cents`, with an optional remark.
    static std::string sale_body(std::int64_t cents, const std::string& remark = "") {
        // There is no request_id, so two calls with the same arguments make two documents. The
        // innermost braces form one line object and the pair around them makes it a one-element
        // array.
        nlohmann::json body = {{"doc_type", "SAL_OUT"}, {"warehouse_id", 1},   {"doc_date", "2025-03-07"},
                               {"save_as_draft", true}, {"remark", remark},
                               {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", cents}}}}};
        return body.dump();
    }
    // A cost-adjustment draft body with header warehouse 0 and one line in W2.
    static nlohmann::json cost_adjustment_body() {
        // Returned as json rather than text because callers still set version, adjust_cents or
        // save_as_draft before dumping it.
        return {{"doc_type", "CST_ADJ"},
                {"warehouse_id", 0},
                {"doc_date", "2025-03-07"},
                {"save_as_draft", true},
                {"lines", {{{"item_id", 1}, {"warehouse_id", 2}, {"adjust_cents", 500}, {"adjust_reason", "差异"}}}}};
    }
    std::int64_t saved_id(const std::string& body) {
        const HttpReply reply = as_admin("POST", "/api/documents", body);
        // ASSERT_EQ needs a void function, so a refused save is recorded here and the test goes
        // on; an answer object without an id then gives 0.
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }
    std::int64_t count(const std::string& sql) { return mdb.query_int(sql); }

    DocumentSeed seed;
};

TEST_F(DocumentRoutes, ASaveAnswersItsNumberAndTheSameRequestIdAnswersTheSameDocument) {
    const HttpReply first = as_admin("POST", "/api/documents", kSaleR1);
    ASSERT_EQ(first.status, 200) << first.body;
    const nlohmann::json answer = first.json();
    // The five fields are id, doc_no, version, status and repeated.
    EXPECT_EQ(answer.size(), 5u);
    EXPECT_EQ(answer["doc_no"], "XSCK20250307-0001");
    EXPECT_EQ(answer["version"], 0);
    EXPECT_EQ(answer["status"], "DRAFT");
    EXPECT_EQ(answer["repeated"], false);
    // Comparing whole answers shows that a repeat gives back the same id, number and version, with
    // the flag as the one difference.
    nlohmann::json repeated = answer;
    repeated["repeated"] = true;
    EXPECT_EQ(as_admin("POST", "/api/documents", kSaleR1).json(), repeated);

    // The vector has its full size before the threads start: each thread writes into its own
    // element, and growing the vector would move the elements away under them.
    std::vector<HttpReply> replies(10);
    std::vector<std::thread> threads;
    for (HttpReply& reply : replies) {
        threads.emplace_back([&] { reply = client().send_as(admin, "POST", "/api/documents", kSaleR1); });
    }
    // Replies are read after all threads have joined, so nothing is compared while it is being
    // written. A std::thread destroyed while still joinable would end the program.
    for (std::thread& t : threads) t.join();
    for (const HttpReply& reply : replies) EXPECT_EQ(reply.json(), repeated);

    // Twelve saves were sent, one first, one repeat and ten in parallel, and they leave one
    // header.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header"), 1);
    // The repeats are not audited either. The amount is 2 × 1234 = 2468 cents, before tax.
    EXPECT_EQ(sql_rows(db(), "SELECT action, request_id, detail FROM audit_log WHERE entity = 'document'"),
              std::vector<std::string>{R"(save_draft|r-1|{"doc_type":"SAL_OUT","qty":"2","amount_cents":2468})"});
}

TEST_F(DocumentRoutes, ParallelFirstSavesWithOneRequestIdMakeOneDocument) {
    std::string body = kSaleR1;
    // A key that no save has used yet, so here the ten threads compete for the first write instead
    // of repeating a finished one. The 3 is the length of "r-1".
    body.replace(body.find("r-1"), 3, "r-par");
    std::vector<HttpReply> replies(10);
    std::vector<std::thread> threads;
    for (HttpReply& reply : replies) {
        threads.emplace_back([&] { reply = client().send_as(admin, "POST", "/api/documents", body); });
    }
    for (std::thread& t : threads) t.join();
    int written = 0;  // the one save that wrote the document; the others repeat it
    for (const HttpReply& reply : replies) {
        ASSERT_EQ(reply.status, 200) << reply.body;
        nlohmann::json answer = reply.json();
        // The comparison yields 0 or 1, so this counts the answers that claim to have written.
        written += answer["repeated"] == false;
        // The flag is taken out of both sides because it rightly differs between the writer and
        // the repeats; id, number, version and status must agree whichever thread won.
        answer.erase("repeated");
        nlohmann::json front = replies.front().json();
        front.erase("repeated");
        EXPECT_EQ(answer, front);
    }
    EXPECT_EQ(written, 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log WHERE action = 'save_draft'"), 1);
    // The sequence stands at 1 after one document, so the nine repeats used up no numbers.
    EXPECT_EQ(count("SELECT next_val FROM doc_seq"), 1);
}

TEST_F(DocumentRoutes, TheDetailCarriesTheHeaderTotalsAndLineObjects) {
    const std::int64_t id = saved_id(kSaleR1);
    const HttpReply reply = as_admin("GET", "/api/documents/" + std::to_string(id));
    ASSERT_EQ(reply.status, 200) << reply.body;
    nlohmann::json d = reply.json();
    // Twenty header fields and "lines". The exact sizes make a field that is added or dropped fail
    // this test.
    EXPECT_EQ(d.size(), 21u);
    ASSERT_EQ(d["lines"].size(), 1u);
    nlohmann::json line = d["lines"][0];
    EXPECT_EQ(line.size(), 15u);
    EXPECT_GT(line["id"].get<std::int64_t>(), 0);
    // The line id is given by the database, so it is checked for being positive and then removed
    // before the exact comparison.
    line.erase("id");
    // The saved body names no tax rate, yet the line carries 1300. Tax is 2468 × 13% = 320.84,
    // rounded to 321 cents. Nothing has been converted, so the remaining quantity equals the full
    // 2.
    EXPECT_EQ(line, nlohmann::json({{"item_id", 1},
                                    {"qty", "2"},
                                    {"price_cents", 1234},
                                    {"converted_qty", "0"},
                                    {"remaining_qty", "2"},
                                    {"source_order_line_id", 0},
                                    {"warehouse_id", 0},
                                    {"adjust_cents", 0},
                                    {"adjust_reason", ""},
                                    {"tax_rate_bp", 1300},
                                    {"price_includes_tax", false},
                                    {"net_cents", 2468},
                                    {"tax_cents", 321},
                                    {"book_qty", nullptr}}));
    d.erase("lines");
    // The price excludes tax, so amount and net are both 2468 and the total with tax is 2468 + 321
    // = 2789.
    EXPECT_EQ(d, nlohmann::json({{"id", id},
                                 {"doc_no", "XSCK20250307-0001"},
                                 {"doc_type", "SAL_OUT"},
                                 {"doc_date", "2025-03-07"},
                                 {"warehouse_id", 1},
                                 {"target_warehouse_id", 0},
                                 {"partner_id", 0},
                                 {"partner", "散客"},
                                 {"biz_category", ""},
                                 {"salesperson_id", 0},
                                 {"salesperson_name", ""},
                                 {"remark", ""},
                                 {"status", "DRAFT"},
                                 {"order_status", ""},
                                 {"version", 0},
                                 {"total_qty", "2"},
                                 {"total_amount_cents", 2468},
                                 {"total_net_cents", 2468},
                                 {"total_tax_cents", 321},
                                 {"total_with_tax_cents", 2789}}));
    EXPECT_EQ(as_admin("GET", "/api/documents/77").error(), "404 NOT_FOUND 单据不存在");
}

TEST_F(DocumentRoutes, BodiesAreReadStrictlyAndRefusalsSaveNothing) {
    // The cases fall into three groups. Bad values are answered with 400 and a message: a fraction
    // sent as a JSON number, more decimals than the unit has, a missing quantity counted as 0, a
    // price of 2^63 (one above the int64 maximum), and 29 February in a common year. Values of the
    // wrong JSON type, such as a string for warehouse_id, end in 500. Text that is not JSON at all
    // is 400 again.
    struct Case {
        const char* body;
        const char* error;  // "" when the save passes
    } cases[] = {
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[{"item_id":1,"qty":1.5}]})",
         R"(400 INVALID_INPUT 数量请使用十进制字符串，例如 "1.25")"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[{"item_id":1,"qty":"1.5"}]})",
         "400 INVALID_INPUT 数量小数位超过单位「件」的精度（0 位）"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[{"item_id":1}]})",
         "400 INVALID_INPUT 数量必须大于 0"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[{"item_id":1,"qty":-2}]})",
         "400 INVALID_INPUT 数量不能为负数"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[{"item_id":1,"qty":"2","price_cents":9223372036854775808}]})",
         "400 INVALID_INPUT 数值超出范围: price_cents"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"doc_date":"2025-02-29"})",
         "400 INVALID_INPUT 单据日期格式应为 YYYY-MM-DD"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":"1","save_as_draft":true})", "500 INTERNAL"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":null,"save_as_draft":true})", "500 INTERNAL"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":[3]})", "500 INTERNAL"},
        {R"([1,2])", "500 INTERNAL"},
        {R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":"yes"})", "500 INTERNAL"},
        {"{nope", "400 BAD_REQUEST 请求体不是合法 JSON"},
    };
    for (const Case& c : cases) {
        const HttpReply reply = as_admin("POST", "/api/documents", c.body);
        const std::string error = reply.error();
        // The error is cut to the length of the expected text, so "500 INTERNAL" matches whatever
        // message follows it.
        EXPECT_EQ(error.substr(0, std::string(c.error).size()), c.error) << c.body;
    }
    // Neither count can be negative, so a sum of 0 means both tables are empty: the refusals
    // stored no header and started no number sequence.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header") + count("SELECT COUNT(*) FROM doc_seq"), 0);

    // A fraction is cut toward zero for integers; null version and rate mean "none given";
    // lines that are not an array are ignored.
    const std::int64_t id = saved_id(
        R"({"doc_type":"SAL_OUT","warehouse_id":1.9,"save_as_draft":true,"version":null,)"
        R"("lines":[{"item_id":1,"qty":2,"price_cents":100,"tax_rate_bp":null},{"item_id":2,"qty":"1.25","tax_rate_bp":600}]})");
    // Quantities are stored in ten-thousandths: 2 becomes 20000 and "1.25" becomes 12500. A whole
    // JSON number is accepted where 1.5 was refused above. The null rate ends as 1300, as an
    // absent one does, while the explicit 600 is kept.
    EXPECT_EQ(sql_rows(db(), "SELECT qty || '|' || tax_rate_bp FROM doc_line WHERE doc_id = " + std::to_string(id) +
                                 " ORDER BY line_no"),
              (std::vector<std::string>{"20000|1300", "12500|600"}));
    // 1.9 was cut to 1. The query has no WHERE, so it must run while this is the only header,
    // before the next save adds another.
    EXPECT_EQ(count("SELECT warehouse_id FROM doc_header"), 1);
    // The object under "lines" is not read as a line, and the draft is saved all the same.
    EXPECT_GT(saved_id(R"({"doc_type":"SAL_OUT","warehouse_id":1,"save_as_draft":true,"lines":{"item_id":1}})"), 0);
}

TEST_F(DocumentRoutes, ChangesAndDeletionFollowTheVersion) {
    const std::int64_t id = saved_id(kSaleR1);
    const std::string path = "/api/documents/" + std::to_string(id);
    nlohmann::json body = nlohmann::json::parse(kSaleR1);
    body["version"] = 0;
    body["remark"] = "改过";
    const HttpReply changed = as_admin("PUT", path, body.dump());
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()["version"], 1);
    EXPECT_EQ(changed.json()["remark"], "改过");
    // The body still names version 0 while the draft is at 1. Its request_id does not turn the
    // second PUT into a repeat as it would for a POST.
    EXPECT_EQ(as_admin("PUT", path, body.dump()).error(), "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    // The version is made current first, so that the refusal below can only come from the changed
    // type.
    body["version"] = 1;
    body["doc_type"] = "SAL_RET";
    EXPECT_EQ(as_admin("PUT", path, body.dump()).error(), "400 INVALID_INPUT 不能修改单据类型");

    // The draft survives a stale version, a version that is no number and one too large for 64
    // bits; the last two end in 500 instead of 409. Version 1, left by the one successful PUT,
    // deletes it.
    EXPECT_EQ(as_admin("DELETE", path + "?version=0").error(), "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    EXPECT_EQ(as_admin("DELETE", path + "?version=abc").status, 500);
    EXPECT_EQ(as_admin("DELETE", path + "?version=99999999999999999999").status, 500);
    const HttpReply deleted = as_admin("DELETE", path + "?version=1");
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.json(), nlohmann::json({{"ok", true}}));
    EXPECT_EQ(as_admin("GET", path).error(), "404 NOT_FOUND 单据不存在");
    // Without a version a deleted document is still 404, so a second deletion is not answered with
    // ok.
    EXPECT_EQ(as_admin("DELETE", path).error(), "404 NOT_FOUND 单据不存在");
    // An id in the path that does not fit 64 bits is an internal error, not a document that was
    // not found.
    EXPECT_EQ(as_admin("GET", "/api/documents/99999999999999999999").status, 500);
}

TEST_F(DocumentRoutes, ASavesAnswerIsTheDraftAsThatSaveWroteItSoAnApprovalAfterAnotherSaveConflicts) {
    const std::int64_t id = saved_id(kSaleR1);
    const std::string path = "/api/documents/" + std::to_string(id);
    nlohmann::json mine = nlohmann::json::parse(kSaleR1);
    mine["version"] = 0;
    mine["lines"][0]["qty"] = "3";
    // Another caller saves the same draft without a version right after this save commits
    // and before its answer is sent.
    bool other_saved = false;
    // The hook runs inside the PUT below, once its change is committed.
    services.documents.set_draft_changed_hook([&](std::int64_t changed) {
        // The inner update_draft changes the same draft and can bring the hook back here. The flag
        // is set before that call, so the second entry returns at once instead of saving over and
        // over.
        if (other_saved || changed != id) return;
        other_saved = true;
        DocInput theirs = doc_input_from_json(nlohmann::json::parse(kSaleR1));
        // DocInput holds ten-thousandths, so 70'000 is 7 units, different from the 2 saved first
        // and the 3 sent by this PUT.
        theirs.lines[0].qty = 70'000;
        services.documents.update_draft(id, theirs);
    });
    const HttpReply answer = as_admin("PUT", path, mine.dump());
    // The lambda refers to local variables of this test, so it is taken out before they go away
    // and before the approval below can set it off.
    services.documents.set_draft_changed_hook(nullptr);
    ASSERT_EQ(answer.status, 200) << answer.body;
    // If the hook had not run, the checks below would pass without any competing save.
    ASSERT_TRUE(other_saved);
    // The stored draft is already at version 2 with 7 units. An answer read back after the commit
    // would show those, and the caller could then approve lines it never saw.
    EXPECT_EQ(answer.json()["version"], 1);
    EXPECT_EQ(answer.json()["total_qty"], "3");
    EXPECT_EQ(answer.json()["lines"][0]["qty"], "3");

    // The approval that follows names the version the answer gave, which is no longer there.
    EXPECT_EQ(as_admin("POST", path + "/approve", R"({"version":1})").error(),
              "409 VERSION_CONFLICT 单据已被他人修改，请刷新后重试");
    // The refused approval changed nothing: the draft still holds the other caller's 7 units at
    // version 2.
    EXPECT_EQ(sql_rows(db(), "SELECT status || '|' || version || '|' || total_qty FROM doc_header WHERE id = " +
                                 std::to_string(id)),
              std::vector<std::string>{"DRAFT|2|70000"});
}

TEST_F(DocumentRoutes, AChangeSentAgainNamesTheVersionItWroteBesideTheDraftNow) {
    const std::int64_t id = saved_id(kSaleR1);
    const std::string path = "/api/documents/" + std::to_string(id);
    // The key travels in the X-Request-Id header here. Sending the same method, path, body and key
    // again is what makes a change a repeat.
    auto sent = [&](const std::string& method, const std::string& to, const nlohmann::json& body, const std::string& rid) {
        return client().send_as(admin, method, to, body.dump(), {{"X-Request-Id", rid}});
    };
    // "version written_version remark" of an answer (written_version "-" when absent).
    auto seen = [](const nlohmann::json& answer) {
        const auto written = answer.find("written_version");
        return std::to_string(answer["version"].get<int>()) + " " +
               (written == answer.end() ? std::string("-") : std::to_string(written->get<int>())) + " " +
               answer["remark"].get<std::string>();
    };
    nlohmann::json mine = nlohmann::json::parse(kSaleR1);
    mine["version"] = 0;
    mine["remark"] = "我的";
    const HttpReply first = sent("PUT", path, mine, "put-1");
    ASSERT_EQ(first.status, 200) << first.body;
    // On the first answer the draft's version is the one just written, so there is no separate
    // written_version.
    EXPECT_EQ(first.json().count("written_version"), 0U);
    nlohmann::json theirs = mine;
    // The second change builds on version 1 and moves the draft to 2. It goes out without the key
    // put-1, so the kept answer of the first change stays as it was.
    theirs["version"] = 1;
    theirs["remark"] = "他人的";
    ASSERT_EQ(as_admin("PUT", path, theirs.dump()).status, 200);

    // The repeat and the look-up answer the draft as it is now, and the version the change made.
    const HttpReply again = sent("PUT", path, mine, "put-1");
    ASSERT_EQ(again.status, 200) << again.body;
    // The draft is now at version 2 with the other remark, and 1 is what put-1 wrote. The body
    // still names version 0, which would be a conflict if the key were not recognised.
    EXPECT_EQ(seen(again.json()), "2 1 他人的");
    EXPECT_EQ(again.json()["repeated"], true);
    const nlohmann::json state = as_admin("GET", "/api/requests/put-1").json();
    EXPECT_EQ(state["state"], "done");
    EXPECT_EQ(seen(state["answer"]), "2 1 他人的");


    // A change kept before its version was: answered as the draft now, naming no version.
    exec("UPDATE request_journal SET answer = '{\"id\":" + std::to_string(id) + ",\"doc_no\":\"" +
         first.json()["doc_no"].get<std::string>() + "\"}' WHERE request_id = 'put-1';");
    EXPECT_EQ(seen(sent("PUT", path, mine, "put-1").json()), "2 - 他人的");
}

TEST_F(DocumentRoutes, AnApprovalAnswersTheDocumentAsItLeftItThoughAnotherUserReversesItBeforeTheAnswer) {
    const std::int64_t id = saved_id(
        R"({"doc_type":"OTH_IN","warehouse_id":1,"doc_date":"2025-03-07","save_as_draft":true,)"
        R"("lines":[{"item_id":1,"qty":"2","price_cents":100}]})");
    const std::string path = "/api/documents/" + std::to_string(id);
    // Another caller reverses the document right after this approval commits and before
    // its answer is sent.
    bool reversed = false;
    // As in the draft test above, the flag is set before the inner call, so a hook set off by the
    // reversal itself would return at once.
    services.documents.set_draft_changed_hook([&](std::int64_t changed) {
        if (reversed || changed != id) return;
        reversed = true;
        services.documents.reverse(id, -1);
    });
    const HttpReply answer = as_admin("POST", path + "/approve", R"({"version":0})");
    services.documents.set_draft_changed_hook(nullptr);
    ASSERT_EQ(answer.status, 200) << answer.body;
    ASSERT_TRUE(reversed);
    // The answer reports APPROVED at version 1, the state this approval made, while the GET at the
    // end already finds the document VOIDED.
    EXPECT_EQ(answer.json()["status"], "APPROVED");
    EXPECT_EQ(answer.json()["version"], 1);
    EXPECT_EQ(answer.json()["total_qty"], "2");
    EXPECT_EQ(as_admin("GET", path).json()["status"], "VOIDED");
}

TEST_F(DocumentRoutes, ACostAdjustmentWithoutHeaderWarehouseIsStoredInItsLinesWarehouse) {
    const std::int64_t id = saved_id(cost_adjustment_body().dump());
    // The header named warehouse 0 and its only line named 2, so 2 is stored.
    EXPECT_EQ(count("SELECT warehouse_id FROM doc_header"), 2);
    nlohmann::json body = cost_adjustment_body();
    body["version"] = 0;
    // The PUT body again carries header warehouse 0, so the line's warehouse has to be taken on a
    // change as well as on the first save. The negative amount is accepted and keeps its sign in
    // the total.
    body["lines"][0]["adjust_cents"] = -700;
    const HttpReply changed = as_admin("PUT", "/api/documents/" + std::to_string(id), body.dump());
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(changed.json()["warehouse_id"], 2);
    EXPECT_EQ(changed.json()["total_amount_cents"], -700);
}

TEST_F(DocumentRoutes, ListsAnswerAnArrayOrAFilteredPage) {
    saved_id(sale_body(100, "50%"));
    saved_id(sale_body(200, "500"));
    saved_id(sale_body(300));
    // Four documents exist, but the purchase receipt does not show in the plain list: without a
    // doc_type the list holds just the three sales. It is found when its type is named.
    saved_id(R"({"doc_type":"PUR_IN","warehouse_id":1,"save_as_draft":true})");

    const nlohmann::json plain = as_admin("GET", "/api/documents").json();
    ASSERT_TRUE(plain.is_array());
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0].size(), 16u);
    // The sale saved last comes first.
    EXPECT_EQ(plain[0]["total_amount_cents"], 300);
    EXPECT_EQ(plain[0]["total_qty"], "1");
    EXPECT_EQ(plain[0]["warehouse_name"], "主仓库");
    EXPECT_EQ(as_admin("GET", "/api/documents?doc_type=PUR_IN").json().size(), 1u);

    // Three sales at two a page leave one row on page 2. The count and the amount, 100 + 200 + 300
    // = 600, cover the whole filtered set, not the page.
    const nlohmann::json page = as_admin("GET", "/api/documents?page_size=2&page=2").json();
    EXPECT_EQ(page["rows"].size(), 1u);
    EXPECT_EQ(page["total_count"], 3);
    EXPECT_EQ(page["total_amount_cents"], 600);
    EXPECT_EQ(page["page"], 2);
    EXPECT_EQ(page["page_size"], 2);
    // %25 is an encoded percent sign. It must match literally: taken as a LIKE wildcard it would
    // find the remark "500" too.
    const nlohmann::json percent = as_admin("GET", "/api/documents?keyword=50%25").json();
    ASSERT_EQ(percent["rows"].size(), 1u);
    EXPECT_EQ(percent["rows"][0]["remark"], "50%");
    // An empty keyword filters nothing, yet its presence is enough to get the page object instead
    // of the plain array.
    EXPECT_EQ(as_admin("GET", "/api/documents?keyword=").json()["total_count"], 3);

    // Numbers out of range are moved to the nearest limit: page to 1 or 1'000'000, page_size to 1
    // or 100. Empty values give the defaults 1 and 20, and %20 is a leading space that is skipped.
    struct Case {
        const char* query;
        int page, page_size;
    } clamps[] = {{"page=0", 1, 20},          {"page=2000000", 1'000'000, 20}, {"page_size=0", 1, 1},
                  {"page_size=500", 1, 100}, {"page=", 1, 20},               {"page=%203", 3, 20},
                  {"amount_max=", 1, 20}};
    for (const Case& c : clamps) {
        const nlohmann::json p = as_admin("GET", std::string("/api/documents?") + c.query).json();
        EXPECT_EQ(p["page"], c.page) << c.query;
        EXPECT_EQ(p["page_size"], c.page_size) << c.query;
    }
    // What cannot be read is refused, not clamped: trailing letters, hexadecimal, or a page size
    // beyond the integer range. The lower-case status and type are not matched to upper case, and
    // an unknown type is refused in both the paged and the plain form.
    struct Refusal {
        const char* query;
        const char* error;
    } refusals[] = {
        {"status=voided", "400 INVALID_INPUT 未知单据状态筛选: voided"},
        {"page=2x", "400 INVALID_INPUT 参数格式不正确: page"},
        {"page=0x10", "400 INVALID_INPUT 参数格式不正确: page"},
        {"page_size=99999999999999999999", "400 INVALID_INPUT 参数格式不正确: page_size"},
        {"doc_type=sal_out&page=1", "400 UNKNOWN_DOC_TYPE 未知单据类型: sal_out"},
        {"doc_type=sal_out", "400 UNKNOWN_DOC_TYPE 未知单据类型: sal_out"},
        {"amount_min=1.234", "400 INVALID_INPUT 金额最多两位小数: 1.234"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(as_admin("GET", std::string("/api/documents?") + r.query).error(), r.error) << r.query;
    }
}

TEST_F(DocumentRoutes, CostAdjustmentsNeedTheirOwnPermissionOnlyBeyondDrafts) {
    const SessionCookie op = session_of("op", "operator");
    const SessionCookie viewer = session_of("viewer", "viewer");
    nlohmann::json body = cost_adjustment_body();
    const HttpReply draft = client().send_as(op, "POST", "/api/documents", body.dump());
    // An operator may save the cost adjustment as a draft; the two refusals that follow are for
    // approving it and for saving it already approved.
    ASSERT_EQ(draft.status, 200) << draft.body;
    const std::string approve_path = "/api/documents/" + std::to_string(draft.json()["id"].get<std::int64_t>()) + "/approve";
    EXPECT_EQ(client().send_as(op, "POST", approve_path).error(), "403 FORBIDDEN 没有权限执行该操作");
    // false asks for approval within the save, so this must be refused like the approve route, or
    // it would be a way round that permission.
    body["save_as_draft"] = false;
    EXPECT_EQ(client().send_as(op, "POST", "/api/documents", body.dump()).error(), "403 FORBIDDEN 没有权限执行该操作");
    // The admin passes the permission and meets the engine's own refusal of value on no stock.
    EXPECT_EQ(as_admin("POST", "/api/documents", body.dump()).error(),
              "400 INVALID_INPUT 零库存不能有结存金额，请用盘点单处理");
    EXPECT_EQ(as_admin("POST", approve_path).error(), "400 INVALID_INPUT 零库存不能有结存金额，请用盘点单处理");
    nlohmann::json approve_sale = nlohmann::json::parse(sale_body(1));
    // A save without the field approves too. The operator gets as far as the stock check, 0
    // available for 1 needed, which shows that approving a sale is open to this role.
    approve_sale.erase("save_as_draft");
    EXPECT_EQ(client().send_as(op, "POST", "/api/documents", approve_sale.dump()).error(),
              "400 STOCK_INSUFFICIENT 库存不足：A001 商品A 可用 0，需出库 1");
    // The viewer sends a plain draft and is refused for lacking document.write, while reading the
    // list is allowed.
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/documents", sale_body(1)).error(),
              "403 FORBIDDEN 没有权限执行该操作: document.write");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/documents").status, 200);
    // The operator's draft is the one header left: the saves refused for permission, value or
    // stock were not kept as drafts.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header"), 1);
}

TEST_F(DocumentRoutes, ASaveWithoutRequestIdWarnsAndIsNotIdempotent) {
    TempDir logs;
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});
    saved_id(sale_body(100));
    saved_id(sale_body(100));
    // The logger is closed before its file is read, so that both warnings have been written out.
    close_logger();
    const std::string log = read_file(logs / "app.log");
    EXPECT_NE(log.find("[WARN]"), std::string::npos);
    std::size_t warnings = 0;
    // The line break in the searched text pins the end of the message. Each search starts one
    // character after the last match, so each occurrence is counted once.
    for (std::size_t at = log.find("保存草稿未带 request_id（无幂等键）: doc_type=SAL_OUT\n"); at != std::string::npos;
         at = log.find("保存草稿未带 request_id（无幂等键）: doc_type=SAL_OUT\n", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u);
    // The two bodies are identical, and without a request_id they become two documents.
    EXPECT_EQ(count("SELECT COUNT(*) FROM doc_header"), 2);
}

}  // namespace
