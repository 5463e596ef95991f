// Submissions sent again to the real vantri-server process under their request ids, as a
// client sends them whose first answer was lost after the commit: a save, a receipt and an
// order conversion are each answered with the record the first request wrote, as it is
// now, and book nothing; other content under the same id answers 409 and books nothing.
#include "serving.h"

#include "core/db/db.h"
#include "support/document_seed.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

class RequestRepeatProcess : public ServedProcessTest {
protected:
    void SetUp() override { seed_database(sandbox, document_seed_sql()); }

    nlohmann::json post(const std::string& path, const nlohmann::json& body, int status = 200) {
        const HttpReply reply = call("POST", path, body.dump());
        EXPECT_EQ(reply.status, status) << path << " " << reply.body;
        return reply.json();
    }
    // What a refusal of other content under the id of `record_no` answers.
    static std::string refusal(const std::string& record_no) {
        return "DUPLICATE_REQUEST 该请求已保存为 " + record_no + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交";
    }
    static std::string refused(const nlohmann::json& answer) {
        return answer.value("code", "") + " " + answer.value("message", "");
    }
};

nlohmann::json one_line(const std::string& type, const std::string& qty, std::int64_t price) {
    return {{"doc_type", type},   {"warehouse_id", 1},
            {"doc_date", "2025-03-07"}, {"partner_id", 1},
            {"lines", {{{"item_id", 1}, {"qty", qty}, {"price_cents", price}}}}};
}

}  // namespace

TEST_F(RequestRepeatProcess, RepeatsBookOnceAnswerTheFirstRecordAsItIsNowAndOtherContentIsRefused) {
    ASSERT_NO_FATAL_FAILURE(serve());
    post("/api/documents", one_line("PUR_IN", "10", 100));

    // A sale of 3 at 20.00.
    nlohmann::json sale = one_line("SAL_OUT", "3", 2000);
    sale["request_id"] = "sale-1";
    const nlohmann::json first = post("/api/documents", sale);
    EXPECT_EQ(first["status"], "APPROVED");
    EXPECT_EQ(first["repeated"], false);
    const nlohmann::json again = post("/api/documents", sale);
    EXPECT_EQ(again["id"], first["id"]);
    EXPECT_EQ(again["version"], 1);
    EXPECT_EQ(again["repeated"], true);
    const std::string sale_no = first["doc_no"];
    nlohmann::json five = sale;
    five["lines"][0]["qty"] = "5";
    EXPECT_EQ(refused(post("/api/documents", five, 409)), refusal(sale_no));
    nlohmann::json as_draft = sale;
    as_draft["save_as_draft"] = true;
    EXPECT_EQ(refused(post("/api/documents", as_draft, 409)), refusal(sale_no));

    // A receipt of 20.00 against the sale's 60.00.
    const nlohmann::json entries = nlohmann::json::parse(call("GET", "/api/ar-ap?direction=1").body);
    ASSERT_EQ(entries.size(), 1u);
    const nlohmann::json receipt = {{"direction", 1},      {"amount_cents", 2000}, {"account_id", 1},
                                    {"method", "CASH"},    {"settled_on", "2025-03-07"},
                                    {"request_id", "pay-1"},
                                    {"allocations", {{{"entry_id", entries[0]["id"]}, {"amount_cents", 2000}}}}};
    const nlohmann::json paid = post("/api/settlements", receipt);
    EXPECT_EQ(paid["repeated"], false);
    const nlohmann::json paid_again = post("/api/settlements", receipt);
    EXPECT_EQ(paid_again["id"], paid["id"]);
    EXPECT_EQ(paid_again["repeated"], true);
    EXPECT_EQ(paid_again["reversed_by"], "");
    nlohmann::json more = receipt;
    more["amount_cents"] = 3000;
    EXPECT_EQ(refused(post("/api/settlements", more, 409)), refusal(paid["settle_no"]));

    // 4 of an order of 10 converted.
    const nlohmann::json order = post("/api/documents", one_line("SAL_ORDER", "10", 100));
    const nlohmann::json order_detail =
        nlohmann::json::parse(call("GET", "/api/documents/" + std::to_string(order["id"].get<std::int64_t>())).body);
    const std::string convert = "/api/documents/" + std::to_string(order["id"].get<std::int64_t>()) + "/convert";
    const nlohmann::json conversion = {{"doc_date", "2025-03-07"},
                                       {"request_id", "conv-1"},
                                       {"lines", {{{"order_line_id", order_detail["lines"][0]["id"]}, {"qty", "4"}}}}};
    const nlohmann::json converted = post(convert, conversion);
    EXPECT_EQ(converted["repeated"], false);
    const nlohmann::json converted_again = post(convert, conversion);
    EXPECT_EQ(converted_again["doc_id"], converted["doc_id"]);
    EXPECT_EQ(converted_again["order_status"], "CONFIRMED");
    EXPECT_EQ(converted_again["status"], "APPROVED");
    EXPECT_EQ(converted_again["repeated"], true);
    nlohmann::json six = conversion;
    six["lines"][0]["qty"] = "6";
    EXPECT_EQ(refused(post(convert, six, 409)), refusal(converted["doc_no"]));

    // Undone by another user before the repeats arrive: each repeat says so.
    const nlohmann::json counter =
        post("/api/settlements/" + std::to_string(paid["id"].get<std::int64_t>()) + "/reverse", nlohmann::json::object());
    EXPECT_EQ(post("/api/settlements", receipt)["reversed_by"], counter["settle_no"]);
    post("/api/documents/" + std::to_string(first["id"].get<std::int64_t>()) + "/reverse", {{"version", 1}});
    const nlohmann::json after_reversal = post("/api/documents", sale);
    EXPECT_EQ(after_reversal["status"], "VOIDED");
    EXPECT_EQ(after_reversal["version"], 2);
    EXPECT_EQ(after_reversal["repeated"], true);
    stop();

    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT doc_type || ' ' || total_qty || ' ' || status FROM doc_header WHERE doc_type = "
                           "'SAL_OUT' ORDER BY doc_no"),
              (std::vector<std::string>{"SAL_OUT 30000 VOIDED", "SAL_OUT 40000 APPROVED"}));
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM settlement"), std::vector<std::string>{"2"});
    EXPECT_EQ(sql_rows(db, "SELECT qty FROM stock_balance WHERE warehouse_id = 1 AND item_id = 1"),
              std::vector<std::string>{"60000"});
    EXPECT_EQ(sql_rows(db, "SELECT converted_qty FROM doc_line WHERE doc_id = " +
                               std::to_string(order["id"].get<std::int64_t>())),
              std::vector<std::string>{"40000"});
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM audit_log WHERE request_id IN ('sale-1', 'pay-1', 'conv-1')"),
              std::vector<std::string>{"3"});
}

// The journal key made anew between the first request and its repeat (a folder in the key
// file's place set aside, a key file damaged or missing, also under a journal kept before
// the database kept its key's fingerprint): the repeat of the same content is never told
// it differs and asked to submit again; it is told the journal cannot compare it and which
// record to check, and books nothing. Ids kept under the new key repeat as ever.
TEST_F(RequestRepeatProcess, ARepeatAfterTheJournalKeyWasMadeAnewIsToldItCannotBeComparedNeverToSubmitAgain) {
    const std::filesystem::path key_file = sandbox.data_dir() / ".request-journal-key";
    const struct {
        const char* name;
        std::function<void()> replace;
    } kReplacements[] = {
        {"a folder in its place",
         [&] {
             std::filesystem::remove(key_file);
             write_file(key_file / "inside.txt", "用户的文件");
         }},
        {"damaged", [&] { write_file(key_file, "0123"); }},
        {"missing, under a journal an older release kept",
         [&] {
             Db db(sandbox.data_dir() / "app.db", 1);
             sql_write(db, "DELETE FROM app_setting WHERE key = 'request_journal_key_fingerprint';");
             std::filesystem::remove(key_file);
         }},
    };
    ASSERT_NO_FATAL_FAILURE(serve());
    post("/api/documents", one_line("PUR_IN", "10", 100));
    stop();
    int n = 0;
    for (const auto& replacement : kReplacements) {
        SCOPED_TRACE(replacement.name);
        const std::string id = "sale-" + std::to_string(++n);
        nlohmann::json sale = one_line("SAL_OUT", "1", 2000);
        sale["request_id"] = id;
        ASSERT_NO_FATAL_FAILURE(serve());
        const std::string sale_no = post("/api/documents", sale)["doc_no"];
        stop();
        const std::string key = read_file(key_file);
        replacement.replace();

        ASSERT_NO_FATAL_FAILURE(serve());
        ASSERT_NE(read_file(key_file), key);
        EXPECT_EQ(refused(post("/api/documents", sale, 409)),
                  "REQUEST_CONTENT_UNVERIFIABLE 该请求此前已保存为 " + sale_no +
                      "，但请求日志的密钥已更换，无法核对本次提交与当时的内容是否相同：本次提交未保存。请打开该记录核对，不要重复提交");
        nlohmann::json next = sale;
        next["request_id"] = id + "-next";
        const nlohmann::json made = post("/api/documents", next);
        EXPECT_EQ(post("/api/documents", next)["id"], made["id"]);
        stop();
        // The next start keeps the new key: what it kept compares again.
        ASSERT_NO_FATAL_FAILURE(serve());
        EXPECT_EQ(post("/api/documents", next)["repeated"], true);
        EXPECT_EQ(refused(post("/api/documents", sale, 409)).substr(0, 28), "REQUEST_CONTENT_UNVERIFIABLE");
        stop();
    }
    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM doc_header WHERE doc_type = 'SAL_OUT'"), std::vector<std::string>{"6"});
}
