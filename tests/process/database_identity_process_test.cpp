// What a page checks before it believes an answer, from the real vantri-server process:
// every answer names the database (the same across restarts and a restore of its folder,
// another for a copy of the folder) and the start that gave it; only the request journal's
// word on an id is marked as such; the state route names whose session answered.
#include "serving.h"

#include "support/http_client.h"
#include "support/served_http.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

class DatabaseIdentityProcess : public ServedProcessTest {
protected:
    // {database_id, server_start} of the server being served, checked against the headers.
    std::pair<std::string, std::string> identity() {
        const HttpReply health = HttpTestClient(link.port).get("/api/health");
        EXPECT_EQ(health.status, 200);
        const json body = health.json();
        EXPECT_EQ(health.header("X-Vantri-Database"), body.value("database_id", ""));
        EXPECT_EQ(health.header("X-Vantri-Start"), body.value("server_start", ""));
        return {body.value("database_id", ""), body.value("server_start", "")};
    }
};

}  // namespace

TEST_F(DatabaseIdentityProcess, TheDatabaseIsTheSameAcrossRestartsAndARestoreAndAnotherForACopiedFolder) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto [database, start] = identity();
    ASSERT_EQ(database.size(), 32u);
    ASSERT_NO_FATAL_FAILURE(stop());

    const auto backup = sandbox.run({"--backup"});
    ASSERT_EQ(backup.status, ExitStatus::with_code(0)) << backup.err;
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto [restarted, restart] = identity();
    EXPECT_EQ(restarted, database);
    EXPECT_NE(restart, start);
    ASSERT_NO_FATAL_FAILURE(stop());

    const auto restored = sandbox.run({"--restore", printed_path(backup.out, "备份完成: ")});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.err;
    ASSERT_NO_FATAL_FAILURE(serve());
    const auto [after_restore, restore_start] = identity();
    EXPECT_EQ(after_restore, database);
    EXPECT_NE(restore_start, restart);
    ASSERT_NO_FATAL_FAILURE(stop());

    // A byte copy of the folder, key file and remembered port included, started at the
    // same address.
    const fs::path copy = sandbox.root() / "copy";
    fs::copy(sandbox.data_dir(), copy, fs::copy_options::recursive);
    server = sandbox.start_raw({"--data", copy.string()});
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    EXPECT_NE(identity().first, database);
}

TEST_F(DatabaseIdentityProcess, OnlyTheJournalsWordOnAnIdIsMarkedAndTheStateRouteNamesWhoseSessionAnswered) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string database = identity().first;
    const std::string unit = R"({"code":"U1","name":"U1"})";
    const httplib::Headers id = {{"X-Request-Id", "unit-1"}};

    const HttpReply unsigned_in = HttpTestClient(link.port).send("POST", "/api/units", unit, id);
    SessionCookie forged = session;
    forged.csrf = std::string(64, '0');
    const HttpReply bad_csrf = HttpTestClient(link.port).send_as(forged, "POST", "/api/units", unit, id);
    for (const HttpReply* refused : {&unsigned_in, &bad_csrf}) {
        EXPECT_TRUE(refused->status == 401 || refused->status == 403) << refused->body;
        EXPECT_EQ(refused->header_count("X-Request-Seen"), 0u) << refused->body;
        EXPECT_EQ(refused->header("X-Vantri-Database"), database);
    }

    const HttpReply looked_up_first = call("GET", "/api/requests/unit-1");
    EXPECT_EQ(looked_up_first.json(), (json{{"state", "unknown"}, {"user", "admin"}, {"database", database}}));

    const HttpReply saved = HttpTestClient(link.port).send_as(session, "POST", "/api/units", unit, id);
    EXPECT_EQ(saved.status, 200) << saved.body;
    EXPECT_EQ(saved.header("X-Request-Seen"), "unit-1");
    const HttpReply again = HttpTestClient(link.port).send_as(session, "POST", "/api/units", unit, id);
    EXPECT_EQ(again.header("X-Request-Seen"), "unit-1");
    EXPECT_EQ(again.header("X-Request-Repeated"), "1");

    const json looked_up = call("GET", "/api/requests/unit-1").json();
    EXPECT_EQ(looked_up["state"], "done");
    EXPECT_EQ(looked_up["user"], "admin");
    EXPECT_EQ(looked_up["database"], database);
    EXPECT_EQ(HttpTestClient(link.port).get("/api/requests/unit-1").status, 401);
}
