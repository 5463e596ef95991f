// Credentials in the real vantri-server process, driven over real sockets from several
// loopback peers: password checks leave the writer free and keep the account lock exact,
// a burst of wrong old passwords stays within bounded memory and locks the account, a
// password change or reset ends the remember-me token, so does the first start of this
// version on a database whose request journal an older release kept with that token in
// clear (and the backup that start makes holds no secret), and a body whose number JSON
// cannot hold is a bad request. The users get the production password hash, so every
// check costs what it costs in the shop.
#include "serving.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/sha256.h"
#include "http/password_hash.h"
#include "http/password_work_limit.h"
#include "http/remember_token.h"
#include "http/route_helpers.h"
#include "support/accounts.h"
#include "support/files.h"
#include "support/http_client.h"
#include "support/migrate_up_to.h"
#include "support/served_http.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

const std::string kClerkPassword = "Clerk-Secret-52";
const std::string kLocked = "429 ACCOUNT_LOCKED 账号已锁定，请 15 分钟后再试";
const std::vector<std::string> kOperators = {"op1", "op2", "op3"};
// How long a password request's client waits: long enough for the Argon2 computations it
// queues behind, however slow the machine.
constexpr std::chrono::seconds kBurstPatience{240};

// A field of /proc/<pid>/status in bytes ("VmRSS", "VmHWM"; the file gives kB).
std::int64_t status_bytes(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) return std::stoll(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << "no " << field << " in /proc/" << pid << "/status";
    return 0;
}

// Runs `count` calls at once, each on its own thread, and returns their answers in order.
std::vector<HttpReply> in_parallel(int count, const std::function<HttpReply(int)>& call) {
    std::vector<HttpReply> replies(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back([&, i] { replies[static_cast<std::size_t>(i)] = call(i); });
    for (auto& t : threads) t.join();
    return replies;
}

// "<error> × n" for each distinct error line, to compare a burst of answers at once.
std::map<std::string, int> tally(const std::vector<HttpReply>& replies) {
    std::map<std::string, int> counts;
    for (const auto& reply : replies) ++counts[reply.status == 200 ? "200" : reply.error()];
    return counts;
}

// A network-mode server whose three operators have the password kClerkPassword, and an
// administrator's session.
class NetworkAccounts : public ::testing::Test {
protected:
    void SetUp() override {
        seed_database(sandbox, "");
        {
            Db db(sandbox.data_dir() / "app.db", 1);
            const std::string hash = hash_password(kClerkPassword);
            for (const auto& name : kOperators) {
                const std::int64_t id = add_user(db, name, "operator");
                db.write([&](sqlite3* conn) {
                    Stmt(conn, R"(UPDATE app_user SET password_hash = ? WHERE id = ?;)").bind_text(1, hash).bind_int(2, id).run();
                });
            }
            admin = sign_in(db, 1);
        }
        // The sanitizer build keeps freed blocks in a quarantine; without it, memory
        // given back is gone from the resident set as in a release build.
        std::string& asan = sandbox.env["ASAN_OPTIONS"];
        asan += asan.empty() ? "quarantine_size_mb=0" : ":quarantine_size_mb=0";
        port = free_loopback_port();
        server = sandbox.start({"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)});
        ASSERT_EQ(wait_for_service_port(*server), port) << server->output(Stream::err);
        ASSERT_TRUE(server->wait_until_handles(SIGTERM));
    }
    void TearDown() override {
        if (server) expect_clean_stop(*server);
    }

    // A client on the loopback address 127.0.0.<2 + peer % 3>, another peer than the
    // administrator's 127.0.0.1. A burst of checks of one user name runs one at a time,
    // each an Argon2 computation that takes a second or more on a busy machine, so the
    // clients of a burst wait long for their answers.
    HttpTestClient peer(int peer) {
        HttpTestClient client(port);
        client.from("127.0.0." + std::to_string(2 + peer % 3)).answer_within(kBurstPatience);
        return client;
    }
    HttpReply login(int from, const std::string& name, const std::string& password) {
        return peer(from).post("/api/login", json{{"username", name}, {"password", password}}.dump());
    }
    std::int64_t audit_count(const std::string& where) {
        Db db(sandbox.data_dir() / "app.db", 1);
        return std::stoll(sql_rows(db, "SELECT COUNT(*) FROM audit_log WHERE " + where + ";").at(0));
    }

    ServerSandbox sandbox;
    std::unique_ptr<ServerProcess> server;
    SessionCookie admin;
    int port = 0;
};

}  // namespace

TEST_F(NetworkAccounts, AWriteIsAnsweredWhileLoginsOfOtherPeersAreStillBeingChecked) {
    constexpr int kLogins = 48;
    std::mutex mutex;
    std::condition_variable changed;
    int answered = 0;
    std::vector<int> statuses(kLogins);
    std::vector<std::thread> logins;
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            const int status = login(i, kOperators[static_cast<std::size_t>(i) % kOperators.size()], kClerkPassword).status;
            std::lock_guard lock(mutex);
            statuses[static_cast<std::size_t>(i)] = status;
            ++answered;
            changed.notify_all();
        });
    }
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return answered > 0; });  // the storm is under way
    }
    const auto created = HttpTestClient(port).answer_within(kBurstPatience).send_as(admin, "POST", "/api/units",
                                                                                     R"({"code":"DUN","name":"吨"})");
    int answered_before_write = 0;
    {
        std::lock_guard lock(mutex);
        answered_before_write = answered;
    }
    for (auto& t : logins) t.join();

    // The write waits for a worker behind the logins queued before it; once it has one, the
    // other workers hold logins whose password checks take turns per user name. A write
    // that never waits for a check is answered while most of those are still running; one
    // that queued for the writer behind them would come after nearly all.
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_GE(kLogins - answered_before_write, 4) << answered_before_write << " logins answered before the write";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kLogins);
}

TEST_F(NetworkAccounts, ParallelWrongOldPasswordsLockTheAccountWithinBoundedMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "the server's memory is read from /proc/<pid>/status";
#endif
    const auto signed_in = login(0, "op1", kClerkPassword);
    ASSERT_EQ(signed_in.status, 200) << signed_in.body;
    const SessionCookie session = session_from(signed_in);
    const std::int64_t resident_before = status_bytes(server->pid(), "VmRSS");

    const auto changes = in_parallel(16, [&](int i) {
        return peer(i).send_as(session, "POST", "/api/password/change",
                               json{{"old_password", "Wrong-Secret-" + std::to_string(i)}, {"new_password", "New-Secret-99"}}.dump());
    });
    const std::int64_t peak = status_bytes(server->pid(), "VmHWM");

    // Five wrong old passwords are counted, the fifth locks; the rest meet the lock unchecked.
    EXPECT_EQ(tally(changes), (std::map<std::string, int>{{"400 INVALID_CREDENTIALS 原口令不正确", 4}, {kLocked, 12}}));
    EXPECT_EQ(login(1, "op1", kClerkPassword).error(), kLocked);
    EXPECT_EQ(peer(1).send_as(session, "GET", "/api/me").status, 200);  // the session stays

    constexpr std::int64_t kMiB = 1024 * 1024;
    const std::int64_t slots = password_work_slots(std::thread::hardware_concurrency());
    EXPECT_LT(peak, std::max(78 * kMiB, resident_before) + slots * 70 * kMiB)
        << "peak " << peak / kMiB << " MiB, before " << resident_before / kMiB << " MiB, " << slots << " slots";
}

TEST_F(NetworkAccounts, SixParallelWrongPasswordsCountExactlyFiveFailuresAndLock) {
    const auto replies = in_parallel(6, [&](int i) { return login(i, "op2", "Wrong-Secret-" + std::to_string(i)); });
    EXPECT_EQ(tally(replies), (std::map<std::string, int>{{"401 INVALID_CREDENTIALS 用户名或口令错误", 4}, {kLocked, 2}}));
    EXPECT_EQ(login(0, "op2", kClerkPassword).error(), kLocked);
    EXPECT_EQ(audit_count("action = 'login_failed' AND entity_no = 'op2' AND detail LIKE '口令错误%'"), 5);
    EXPECT_EQ(audit_count("action = 'account_locked' AND entity_no = 'op2'"), 1);
}

TEST_F(NetworkAccounts, ANumberJsonCannotHoldIsABadRequestOnEveryBodyRoute) {
    for (const char* path : {"/api/login", "/api/units", "/api/password/change"}) {
        EXPECT_EQ(HttpTestClient(port).send_as(admin, "POST", path, R"({"x":1e400})").error(),
                  "400 BAD_REQUEST 请求体不是合法 JSON")
            << path;
    }
    EXPECT_EQ(HttpTestClient(port).post("/api/login", R"({"username":"op1","password":-1e400})").error(),
              "400 BAD_REQUEST 请求体不是合法 JSON");
}

TEST(StandaloneCredentials, APasswordChangeAndAResetBesideTheRunningServerEndTheRememberMeToken) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    // Each password request waits for Argon2 computations, seconds apiece on a busy machine.
    HttpTestClient client(link.port);
    client.answer_within(kBurstPatience);
    const auto post = [&](const std::string& path, const json& body) { return client.post(path, body.dump()); };
    ASSERT_EQ(post("/api/local/password", {{"password", kClerkPassword}, {"token", link.token}}).status, 200);

    // A remember-me token issued at a login with `password`, and the session of that login.
    const auto remembered = [&](const std::string& password, SessionCookie& session) {
        const auto login = post("/api/login", {{"username", "admin"}, {"password", password}, {"remember", true}});
        EXPECT_EQ(login.status, 200) << login.body;
        session = session_from(login);
        return login.json().value("remember_token", std::string());
    };
    const std::string kRefused = "401 REMEMBER_TOKEN_INVALID 本机免输凭据无效，请重新输入口令";

    SessionCookie session;
    const std::string before_change = remembered(kClerkPassword, session);
    EXPECT_EQ(post("/api/local/remember", {{"token", before_change}}).status, 200);
    const auto changed = client.send_as(session, "POST", "/api/password/change",
                                        json{{"old_password", kClerkPassword}, {"new_password", "Owner-Secret-2"}}.dump());
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(post("/api/local/remember", {{"token", before_change}}).error(), kRefused);

    const std::string before_reset = remembered("Owner-Secret-2", session);
    EXPECT_EQ(post("/api/local/remember", {{"token", before_reset}}).status, 200);
    sandbox.env["VANTRI_PASSWORD"] = "Owner-Secret-3";
    const auto reset = sandbox.start({"--set-password", "admin"});
    ASSERT_EQ(reset->wait_exit(kBurstPatience), ExitStatus::with_code(0)) << reset->output(Stream::err);
    EXPECT_EQ(post("/api/local/remember", {{"token", before_reset}}).error(), kRefused);
    EXPECT_EQ(client.send_as(session, "GET", "/api/me").status, 401);
    expect_clean_stop(*server);
}

// The release before kept the request journal at schema version 45, each digest a plain
// SHA-256 of the content and each answer whole, a remember-me token among them.
TEST(StandaloneCredentials, AnUpgradeBacksUpNoTokenAnOlderJournalKeptAndThatTokenNoLongerAdmits) {
    ServerSandbox sandbox;
    const json body = {{"enabled", true}};
    const std::string plain_digest =
        sha256_hex(sha256("PUT\n/api/local/remember/setting\n\n" + json_text(body)));
    std::string token;
    {
        std::filesystem::create_directories(sandbox.data_dir());
        Db db(sandbox.data_dir() / "app.db", 1);
        migrate_up_to(db, 45);
        const auto now = std::chrono::system_clock::now();
        const IssuedRememberToken issued = issue_local_remember_token(db, 1, "admin", now);
        token = issued.token;
        const json answer = {{"ok", true}, {"enabled", true}, {"remember_token", token}, {"expires_at", issued.expires_at}};
        db.write([&](sqlite3* conn) {
            Stmt(conn, R"(UPDATE app_user SET password_hash = ? WHERE id = 1;)").bind_text(1, hash_password(kClerkPassword)).run();
            Stmt(conn, R"(INSERT INTO app_setting (key, value, updated_at, updated_by)
                          VALUES ('local_password_enabled', '1', datetime('now'), 'system');)").run();
            Stmt(conn, R"(INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at)
                          VALUES ('remember-1', 1, ?, 'PUT', '/api/local/remember/setting', 200, ?, datetime('now', 'localtime'));)")
                .bind_text(1, plain_digest)
                .bind_text(2, answer.dump())
                .run();
        });
        std::string error;
        ASSERT_TRUE(validate_local_remember_token(db, token, now, &error)) << error;
    }

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const std::string backup = printed_path(server->output(Stream::out), "迁移前备份: ");
    ASSERT_FALSE(backup.empty()) << server->output(Stream::out);
    const std::string bytes = read_file(backup);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find(token), std::string::npos);
    EXPECT_EQ(bytes.find(plain_digest), std::string::npos);
    HttpTestClient client(link.port);
    EXPECT_EQ(client.post("/api/local/remember", json{{"token", token}}.dump()).error(),
              "401 REMEMBER_TOKEN_INVALID 本机免输凭据无效，请重新输入口令");
    expect_clean_stop(*server);
}
