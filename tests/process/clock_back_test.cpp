// The server restarted under a wall clock set back two hours (the shop's clock put right
// after running fast): the documents saved after the restart still get larger ids than
// those saved before it, so the ledger's id order stays the order of writing.
#include "serving.h"

#include "core/db/db.h"
#include "support/document_seed.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;

namespace {

constexpr std::string_view kClockBehind = "系统时间早于数据中最新记录的时间";

nlohmann::json one_line_doc(const std::string& type, const std::string& qty, std::int64_t price) {
    return {{"doc_type", type},
            {"warehouse_id", 1},
            {"doc_date", "2025-03-07"},
            {"partner_id", 1},
            {"lines", {{{"item_id", 2}, {"qty", qty}, {"price_cents", price}}}}};
}

// The multi-threaded libfaketime under the machine's library directory, empty without one.
std::filesystem::path faketime_library() {
    std::error_code ec;
    for (const auto& dir : std::filesystem::directory_iterator("/usr/lib", ec)) {
        const auto library = dir.path() / "faketime" / "libfaketimeMT.so.1";
        if (std::filesystem::exists(library, ec)) return library;
    }
    return {};
}

class ClockBack : public ServedProcessTest {
protected:
    void SetUp() override { seed_database(sandbox, document_seed_sql()); }

    // Starts the server with libfaketime preloaded, its clock moved by `offset` ("-2h").
    void serve_with_clock(const std::string& offset) {
        const std::filesystem::path library = faketime_library();
        ASSERT_FALSE(library.empty()) << "libfaketime is missing (Debian package faketime)";
        sandbox.env["LD_PRELOAD"] = library.string();
        sandbox.env["FAKETIME"] = offset;
        sandbox.env["DONT_FAKE_MONOTONIC"] = "1";
        // Preloaded ahead of the sanitizer runtime of a test build.
        std::string& asan = sandbox.env["ASAN_OPTIONS"];
        asan += std::string(asan.empty() ? "" : ":") + "verify_asan_link_order=0";
        ASSERT_NO_FATAL_FAILURE(serve());
    }

    // Saves and approves a receipt and an issue; returns their ids.
    std::vector<std::int64_t> receive_and_issue(std::int64_t price_cents) {
        std::vector<std::int64_t> ids;
        for (const nlohmann::json& doc : {one_line_doc("PUR_IN", "10", price_cents), one_line_doc("SAL_OUT", "5", 500)}) {
            const HttpReply reply = call("POST", "/api/documents", doc.dump());
            EXPECT_EQ(reply.status, 200) << reply.body;
            if (reply.status == 200) ids.push_back(reply.json()["id"].get<std::int64_t>());
        }
        return ids;
    }

    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }
};

}  // namespace

TEST_F(ClockBack, DocumentsSavedAfterTheClockWentBackGetLargerIdsAndTheCostReplayAgrees) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::vector<std::int64_t> before = receive_and_issue(100);
    ASSERT_EQ(before.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_THAT(log(), testing::Not(HasSubstr(kClockBehind)));

    ASSERT_NO_FATAL_FAILURE(serve_with_clock("-2h"));
    const std::vector<std::int64_t> after = receive_and_issue(300);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_GT(after[0], before[1]);
    EXPECT_GT(after[1], after[0]);

    const HttpReply check = call("GET", "/api/stock/cost-recalc");
    ASSERT_EQ(check.status, 200) << check.body;
    EXPECT_EQ(check.json()["ledger_rows"], 4);
    EXPECT_EQ(check.json()["difference_count"], 0) << check.body;
    ASSERT_NO_FATAL_FAILURE(stop());
    const Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT qty, amount_cents FROM stock_balance WHERE warehouse_id = 1 AND item_id = 2"),
              std::vector<std::string>{"100000|2333"});

    // One warning at the start under the slow clock, naming both times.
    const std::string text = log();
    const auto first = text.find(kClockBehind);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.find(kClockBehind, first + 1), std::string::npos);
    EXPECT_THAT(text.substr(first - 40, 300), HasSubstr("[WARN]"));
}
