// The request journal of the real vantri-server process killed outright while a write with
// a request id is under way, at a different moment each round: after the restart an id
// whose write was committed is answered as done (and its record is there once), one whose
// write was not committed is unknown (and nothing of it is there); the same request sent
// again then leaves exactly one record either way.
#include "serving.h"

#include "core/db/db.h"
#include "support/http_client.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

class RequestJournalKill : public ServedProcessTest {
protected:
    HttpReply unit(int round) {
        const std::string id = "kill-" + std::to_string(round);
        const std::string body = R"({"code":"K)" + std::to_string(round) + R"(","name":"单位"})";
        return HttpTestClient(link.port).send_as(session, "POST", "/api/units", body, {{"X-Request-Id", id}});
    }
    std::string units_named(int round) {
        Db db(sandbox.data_dir() / "app.db", 1);
        return sql_rows(db, "SELECT count(*) FROM unit WHERE code = 'K" + std::to_string(round) + "';").at(0);
    }
};

}  // namespace

TEST_F(RequestJournalKill, AnIdIsDoneOnceItsWriteCommittedWhereverTheKillFell) {
    constexpr int kRounds = 8;
    int done = 0;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(serve());
        auto sent = std::async(std::launch::async, [&] { return unit(round); });
        std::this_thread::sleep_for(std::chrono::microseconds(round * 1000));
        server->send_signal(SIGKILL);
        sent.wait();
        ASSERT_TRUE(server->wait_exit().has_value());
        server.reset();

        ASSERT_NO_FATAL_FAILURE(serve());
        const nlohmann::json state =
            nlohmann::json::parse(call("GET", "/api/requests/kill-" + std::to_string(round)).body);
        const std::string count = units_named(round);
        if (state["state"] == "done") {
            ++done;
            EXPECT_EQ(count, "1") << round;
        } else {
            EXPECT_EQ(state["state"], "unknown") << round;
            EXPECT_EQ(count, "0") << round;
        }
        const HttpReply again = unit(round);
        EXPECT_TRUE(again.status == 200 || again.json().value("code", "") == "REQUEST_DONE_UNANSWERED")
            << round << " " << again.body;
        EXPECT_EQ(units_named(round), "1") << round;
        ASSERT_NO_FATAL_FAILURE(stop());
    }
    RecordProperty("rounds_done_before_the_kill", done);
}
