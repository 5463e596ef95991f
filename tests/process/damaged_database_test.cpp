// A database file damaged on disk, as a failing disk or a copy cut short leaves it: the
// real program notices it at start (the check runs behind the serving server, so a large
// file is served at once and found damaged once the check reaches the damage; writes
// made before are kept and writes from then on refused), serves it in protected mode, and
// mends it through the restore wizard from the newest good backup.
#include "serving.h"

#include "core/db/database_damage.h"
#include "core/db/db.h"
#include "core/text/path_text.h"
#include "support/damaged_file.h"
#include "support/eventually.h"
#include "support/http_client.h"
#include "support/large_database.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <fstream>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kItems = 3000;

// The database beside whose check the daily backup runs.
constexpr int kBesideTheCheckMiB = 64;

const std::string kItemRows = R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )" +
                              std::to_string(kItems) + R"()
INSERT INTO item (code, name, created_at, updated_at)
SELECT printf('I%05d', i), printf('商品%05d 规格说明规格说明规格说明', i), 'now', 'now' FROM n;)";

std::string one_value(const fs::path& file, const std::string& sql) {
    Db db(file, 1);
    const auto rows = sql_rows(db, sql);
    return rows.empty() ? std::string() : rows.front();
}

// Overwrites three 512-byte stretches: the start of the item table's root page, which
// every read of an item passes through, and two places further into the file.
void damage(const fs::path& file) {
    const std::int64_t page_size = std::stoll(one_value(file, "PRAGMA page_size;"));
    const std::int64_t root = std::stoll(one_value(file, "SELECT rootpage FROM sqlite_master WHERE name = 'item';"));
    const std::int64_t size = static_cast<std::int64_t>(fs::file_size(file));
    const std::string junk(512, '\x5a');
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::int64_t offset : {(root - 1) * page_size, size / 2 / 512 * 512, size * 3 / 4 / 512 * 512}) {
        f.seekp(offset);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ASSERT_TRUE(f.good());
}

// The pages of the schema table's b-tree: page 1 and every page below it. A database of
// this version has its schema on several pages spread through the file.
std::vector<std::int64_t> schema_pages(const fs::path& file) {
    const std::int64_t page_size = std::stoll(one_value(file, "PRAGMA page_size;"));
    const std::string bytes = read_file(file);
    const auto byte = [&](std::int64_t at) { return static_cast<std::int64_t>(static_cast<unsigned char>(bytes.at(at))); };
    const auto u16 = [&](std::int64_t at) { return byte(at) << 8 | byte(at + 1); };
    const auto u32 = [&](std::int64_t at) { return u16(at) << 16 | u16(at + 2); };
    std::vector<std::int64_t> pages;
    std::vector<std::int64_t> pending{1};
    while (!pending.empty()) {
        const std::int64_t page = pending.back();
        pending.pop_back();
        pages.push_back(page);
        const std::int64_t start = (page - 1) * page_size;
        const std::int64_t header = start + (page == 1 ? 100 : 0);
        if (byte(header) != 0x05) continue;  // a leaf: no pages below it
        pending.push_back(u32(header + 8));
        for (std::int64_t cell = 0; cell < u16(header + 3); ++cell) pending.push_back(u32(start + u16(header + 12 + 2 * cell)));
    }
    return pages;
}

// Overwrites every page of the schema, all but the file's 100-byte header: SQLite opens
// the file and can read nothing of it.
void damage_schema(const fs::path& file) {
    const std::int64_t page_size = std::stoll(one_value(file, "PRAGMA page_size;"));
    const std::vector<std::int64_t> pages = schema_pages(file);
    ASSERT_GT(pages.size(), 1u);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    for (const std::int64_t page : pages) {
        const std::int64_t from = page == 1 ? 100 : 0;
        const std::string junk(static_cast<std::size_t>(page_size - from), '\x5a');
        f.seekp((page - 1) * page_size + from);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    ASSERT_TRUE(f.good());
}

// The line of `text` that holds `part`.
std::string line_with(const std::string& text, const std::string& part) {
    const auto at = text.find(part);
    if (at == std::string::npos) return {};
    const auto start = text.rfind('\n', at) == std::string::npos ? 0 : text.rfind('\n', at) + 1;
    return text.substr(start, text.find('\n', at) - start);
}

std::size_t files_in(const fs::path& dir) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".db";
    return n;
}

// The file name that "--backup" printed.
std::string backed_up_file(const std::string& out) {
    const std::string prefix = "备份完成: ";
    const auto start = out.find(prefix) + prefix.size();
    return fs::path(out.substr(start, out.find(" (", start) - start)).filename().string();
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class DamagedDatabase : public ::testing::Test {
protected:
    fs::path db_file() const { return sandbox.data_dir() / "app.db"; }
    fs::path backups() const { return sandbox.data_dir() / "backups"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }
    // Seeds the items and backs them up: the backup's full path.
    std::string seed_and_back_up() {
        seed_database(sandbox, kItemRows);
        const auto backed_up = sandbox.run({"--backup"});
        if (backed_up.status != ExitStatus::with_code(0)) {
            ADD_FAILURE() << backed_up.out << backed_up.err;
            return {};
        }
        return path_to_utf8(backups() / backed_up_file(backed_up.out));
    }

    ServerSandbox sandbox;
};

const std::string kRefusal = std::string(kDatabaseDamagedMessage);

}  // namespace

TEST_F(DamagedDatabase, IsServedProtectedAndRestoredFromTheNewestGoodBackupThroughTheWizard) {
    seed_database(sandbox, kItemRows);
    const auto backed_up = sandbox.run({"--backup"});
    ASSERT_EQ(backed_up.status, ExitStatus::with_code(0)) << backed_up.err;
    const std::string good = backed_up_file(backed_up.out);
    ASSERT_TRUE(fs::exists(backups() / good)) << backed_up.out;
    ASSERT_NO_FATAL_FAILURE(damage(db_file()));

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    ASSERT_TRUE(server->wait_for_output(Stream::out, kRefusal + "\n")) << server->output(Stream::out);
    const std::string out = server->output(Stream::out);
    EXPECT_GT(out.find(kRefusal), out.find("/#t=" + link.token + "\n")) << out;
    EXPECT_EQ(count_of(log(), "[ERROR]"), 1u) << log();
    // Found by the check or first met by a start-up step's read of the item table.
    EXPECT_THAT(log(), HasSubstr("数据库文件已损坏: "));

    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient c(link.port);
    const std::size_t backups_before = files_in(backups());
    EXPECT_EQ(c.send_as(admin, "POST", "/api/items", R"({"code":"NEW1","name":"新商品","unit_id":1})").error(),
              "503 DB_CORRUPT " + kRefusal);
    EXPECT_EQ(c.send_as(admin, "GET", "/api/items").error(), "500 DB_CORRUPT " + kRefusal);
    EXPECT_EQ(c.send_as(admin, "POST", "/api/backup").error(), "503 DB_CORRUPT 数据库文件已损坏，不能备份");
    EXPECT_EQ(files_in(backups()), backups_before);

    const json health = c.get("/api/health").json();
    EXPECT_EQ(health["database_damage"]["code"], "DB_CORRUPT");
    EXPECT_EQ(health["database_damage"]["message"], kRefusal);
    EXPECT_EQ(health["database_damage"]["restore_wizard"], true);
    EXPECT_EQ(health["status"], "ok");
    EXPECT_EQ(health["schema_version"], 53);
    EXPECT_EQ(health["backup"]["last_success"]["file"], good);
    EXPECT_EQ(health["backup"]["last_failure"]["reason"], "数据库文件已损坏，不能备份");

    const json listed = c.send_as(admin, "GET", "/api/restore/backups").json();
    ASSERT_EQ(listed["count"], 1) << listed.dump();
    EXPECT_EQ(listed["rows"][0]["file"], good);
    const json checked = c.send_as(admin, "POST", "/api/restore/precheck", json{{"file", good}}.dump()).json();
    EXPECT_EQ(checked["ok"], true);
    const auto applied = c.send_as(admin, "POST", "/api/restore/apply",
                                   json{{"file", good}, {"confirm", true}, {"digest", checked["digest"]}}.dump());
    ASSERT_EQ(applied.status, 200) << applied.body;
    const auto exited = server->wait_exit();
    ASSERT_TRUE(exited.has_value());
    EXPECT_EQ(*exited, ExitStatus::with_code(0));

    server = sandbox.start();
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    EXPECT_THAT(server->output(Stream::out), HasSubstr("\n已按网页向导恢复: " + good + " schema=v53"));
    EXPECT_THAT(server->output(Stream::out), testing::Not(HasSubstr(kRefusal)));
    const SessionCookie again = trade_launch_token(link);
    HttpTestClient next(link.port);
    EXPECT_EQ(next.get("/api/health").json()["database_damage"], nullptr);
    EXPECT_EQ(next.send_as(again, "GET", "/api/items?q=I03000").json().size(), 1u);
    EXPECT_EQ(next.send_as(again, "POST", "/api/items", R"({"code":"NEW1","name":"新商品","unit_id":1})").status, 200);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));

    EXPECT_EQ(one_value(db_file(), "PRAGMA integrity_check;"), "ok");
    EXPECT_EQ(one_value(db_file(), "SELECT COUNT(*) FROM item WHERE code LIKE 'I%';"), std::to_string(kItems));
    EXPECT_EQ(one_value(db_file(), "SELECT name FROM item WHERE code = 'I02999';"), "商品02999 规格说明规格说明规格说明");
    // The damaged file is kept as the restore's safety copy.
    EXPECT_EQ(files_in(backups()), backups_before + 1);
}

TEST_F(DamagedDatabase, CommandLineBackupsRefuseWithoutPruningAndCommandLineRestoreMendsIt) {
    seed_database(sandbox, kItemRows);
    const auto backed_up = sandbox.run({"--backup"});
    ASSERT_EQ(backed_up.status, ExitStatus::with_code(0)) << backed_up.err;
    const fs::path good = backups() / backed_up_file(backed_up.out);
    // Forty good daily backups of earlier days, more than the retention keeps; no backup
    // of today is recorded, so the daily backup is due.
    fs::remove(backups() / "backup-status.json");
    for (int day = 1; day <= 40; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "app-2025%02d%02d-010000-daily.db", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        fs::copy_file(good, backups() / name);
    }
    ASSERT_NO_FATAL_FAILURE(damage(db_file()));
    const std::size_t backups_before = files_in(backups());

    for (const char* option : {"--backup", "--backup-daily"}) {
        const auto refused = sandbox.run({option});
        EXPECT_EQ(refused.status, ExitStatus::with_code(1)) << option;
        EXPECT_THAT(refused.err, HasSubstr("数据库文件已损坏，不能备份")) << option;
    }
    EXPECT_EQ(files_in(backups()), backups_before);

    const auto restored = sandbox.run({"--restore", good.string()});
    EXPECT_EQ(restored.status, ExitStatus::with_code(0)) << restored.err;
    EXPECT_EQ(one_value(db_file(), "PRAGMA quick_check;"), "ok");
    EXPECT_EQ(one_value(db_file(), "SELECT COUNT(*) FROM item;"), std::to_string(kItems));
}

// A file of about a gigabyte whose damage lies in the pages the check reads last: it is
// served before the check gets there; a write made meanwhile is kept, and once the check
// finds the damage every write is refused with the protected mode's answers, the health
// member and the sentence under the address.
TEST_F(DamagedDatabase, ALargeFileIsServedAtOnceAndFoundDamagedOnceTheCheckBehindTheServerEnds) {
    seed_database(sandbox, kItemRows);
    add_filler(db_file(), kLargeDatabaseMiB);
    {
        // The last pages of the file: the filler's newest rows, read at the end of the check.
        const std::int64_t size = static_cast<std::int64_t>(fs::file_size(db_file()));
        const std::string junk(4096, '\x5a');
        std::fstream f(db_file(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(size - 3 * 4096);
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        ASSERT_TRUE(f.good());
    }

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient c(link.port);
    // Served while the check runs: a write answered before its verdict is kept. On a
    // machine fast enough to end the check first, the write is refused like any later one.
    const auto before = c.send_as(admin, "POST", "/api/items", R"({"code":"EARLY","name":"检查前的商品","unit_id":1})");
    const bool written_before_verdict = before.status == 200;
    if (!written_before_verdict) {
        EXPECT_EQ(before.error(), "503 DB_CORRUPT " + kRefusal);
    }

    ASSERT_TRUE(server->wait_for_output(Stream::out, kRefusal + "\n", std::chrono::minutes(5)))
        << server->output(Stream::out) << server->output(Stream::err);
    EXPECT_THAT(log(), HasSubstr("数据库文件已损坏: quick_check: "));
    EXPECT_EQ(count_of(log(), "数据库文件已损坏: "), 1u) << log();
    const json health = c.get("/api/health").json();
    EXPECT_EQ(health["database_damage"]["code"], "DB_CORRUPT");
    EXPECT_EQ(health["database_damage"]["message"], kRefusal);
    EXPECT_EQ(c.send_as(admin, "POST", "/api/items", R"({"code":"LATE","name":"检查后的商品","unit_id":1})").error(),
              "503 DB_CORRUPT " + kRefusal);
    EXPECT_EQ(c.send_as(admin, "GET", "/api/items?q=EARLY").json().size(), written_before_verdict ? 1u : 0u);
    EXPECT_EQ(c.send_as(admin, "GET", "/api/items?q=LATE").json().size(), 0u);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

// The daily backup of the start runs beside the check: a copy of a file whose free list
// the check finds damaged (which the copy itself passes over) is no backup. It is
// neither kept nor recorded, and no older backup is pruned to make room for it. Whichever
// of the two ends first, the outcome is the same (the unit tests take each order in
// turn); a file of some megabytes gives each a moment, without the minutes that a
// gigabyte takes a loaded machine under Wine.
TEST_F(DamagedDatabase, ADailyBackupBesideTheCheckOfADamagedFileIsNeitherKeptNorRecorded) {
    fs::create_directories(sandbox.data_dir());
    fs::copy_file(large_database_of(kBesideTheCheckMiB), db_file());
    {
        // The header's count of free pages made wrong: only the check's walk of the
        // free list tells, at the end of a walk through the whole file.
        std::fstream f(db_file(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(36);
        const char count[4] = {0, 0, 0x7f, 0x7f};
        f.write(count, sizeof count);
        ASSERT_TRUE(f.good());
    }
    fs::create_directories(backups());
    const fs::path good = make_sqlite(backups() / "app-20250101-010000-manual.db", "CREATE TABLE t (x);");
    for (int day = 1; day <= 40; ++day) {
        char name[64];
        std::snprintf(name, sizeof name, "app-2025%02d%02d-010000-daily.db", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
        fs::copy_file(good, backups() / name);
    }
    const std::size_t backups_before = files_in(backups());

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    ASSERT_TRUE(server->wait_for_output(Stream::out, kRefusal + "\n", std::chrono::minutes(5)))
        << server->output(Stream::out) << server->output(Stream::err);
    EXPECT_THAT(log(), HasSubstr("数据库文件已损坏: quick_check: Main freelist: "));
    ASSERT_TRUE(eventually([&] { return log().find("每日备份") != std::string::npos; }, std::chrono::minutes(10)))
        << log();
    EXPECT_THAT(log(), HasSubstr("每日备份失败：数据库文件已损坏，不能备份"));

    EXPECT_EQ(files_in(backups()), backups_before) << "a daily backup of today is left, or an older one pruned";
    const json health = HttpTestClient(link.port).get("/api/health").json();
    EXPECT_EQ(health["backup"]["last_success"], nullptr);
    EXPECT_EQ(health["backup"]["last_failure"]["reason"], "数据库文件已损坏，不能备份");
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

// A schema spread over pages through the file, all of them damaged: nothing can be read,
// nobody can sign in, so the restore wizard is out of reach. The start's output, every
// sign-in and the health answer name what is left instead: the command line's restore,
// with the data directory and the backups. Run as written, that command mends the file.
TEST_F(DamagedDatabase, WhoseSchemaCannotBeReadNamesTheCommandLineRestoreThatMendsIt) {
    const std::string good = seed_and_back_up();
    ASSERT_NO_FATAL_FAILURE(damage_schema(db_file()));

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    ASSERT_TRUE(server->wait_for_output(Stream::out, "  " + good)) << server->output(Stream::out);
    const std::string out = server->output(Stream::out);
    const std::string data = path_to_utf8(sandbox.data_dir());
    const std::string sentence = line_with(out, "--restore");
    EXPECT_THAT(sentence, HasSubstr("不能登录，也无法使用「备份与恢复」"));
    EXPECT_THAT(sentence, HasSubstr("vantri-server --data \"" + data + "\" --restore \"<备份文件>\""));
    EXPECT_THAT(sentence, HasSubstr("备份文件在 " + path_to_utf8(backups())));
    EXPECT_THAT(out, testing::Not(HasSubstr(kRefusal)));
    EXPECT_THAT(log(), HasSubstr("「备份与恢复」无法使用，只能用 --restore 恢复"));

    HttpTestClient c(link.port);
    const std::pair<std::string, json> sign_ins[] = {
        {"/api/session", json{{"token", link.token}}},
        {"/api/login", json{{"username", "admin"}, {"password", "whatever-1"}}},
    };
    for (const auto& [path, body] : sign_ins) {
        EXPECT_EQ(c.post(path, body.dump()).error(), "500 DB_CORRUPT " + sentence) << path;
    }
    const json damage = c.get("/api/health").json()["database_damage"];
    EXPECT_EQ(damage["message"], sentence);
    EXPECT_EQ(damage["restore_wizard"], false);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));

    const auto restored = sandbox.run_raw({"--data", data, "--restore", good});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.out << restored.err;
    server = sandbox.start();
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const SessionCookie admin = trade_launch_token(link);
    HttpTestClient next(link.port);
    EXPECT_EQ(next.get("/api/health").json()["database_damage"], nullptr);
    EXPECT_EQ(next.send_as(admin, "GET", "/api/items?q=I03000").json().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

// In network mode the same file is not served at all: a browser could reach nothing but a
// sign-in that the file refuses. The start ends with status 1 in the words of what works,
// the command line's restore with the backups it can take, and listens to nobody; the
// command it names mends the file and the next start serves.
TEST_F(DamagedDatabase, WhoseSchemaCannotBeReadEndsANetworkStartNamingTheCommandLineRestore) {
    const std::string good = seed_and_back_up();
    ASSERT_NO_FATAL_FAILURE(damage_schema(db_file()));
    const std::string data = path_to_utf8(sandbox.data_dir());
    const int port = free_loopback_port();
    const std::vector<std::string> network = {"--server", "--listen", "127.0.0.1", "--port", std::to_string(port)};

    auto server = sandbox.start(network);
    const auto ended = server->wait_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, ExitStatus::with_code(1));
    const std::string out = server->output(Stream::out);
    const std::string err = server->output(Stream::err);
    EXPECT_EQ(err, "启动失败: " + wizard_lost_message(data, path_to_utf8(backups())) + "\n");
    EXPECT_THAT(err, HasSubstr("vantri-server --data \"" + data + "\" --restore \"<备份文件>\""));
    EXPECT_THAT(out, HasSubstr("备份文件（最新在前）：\n  " + good));
    EXPECT_THAT(out, testing::Not(HasSubstr(std::string(kServingLine)))) << out;
    EXPECT_THAT(log(), HasSubstr("「备份与恢复」无法使用，只能用 --restore 恢复"));

    const auto restored = sandbox.run_raw({"--data", data, "--restore", good});
    ASSERT_EQ(restored.status, ExitStatus::with_code(0)) << restored.out << restored.err;
    server = sandbox.start(network);
    ASSERT_EQ(wait_for_service_port(*server), port) << server->output(Stream::err);
    EXPECT_EQ(HttpTestClient(port).get("/api/health").json()["database_damage"], nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

// The schema reads, but the sessions do not: the start finds the file damaged and says
// the restore wizard is the way, until the first sign-in meets the damage. From then on
// every word names the command line's restore, the console too.
TEST_F(DamagedDatabase, ASignInThatMeetsTheDamageTurnsEveryWordToTheCommandLineRestore) {
    const std::string good = seed_and_back_up();
    ASSERT_NO_FATAL_FAILURE(overwrite_root_page(db_file(), "app_session"));

    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    ASSERT_TRUE(server->wait_for_output(Stream::out, kRefusal + "\n")) << server->output(Stream::out);
    HttpTestClient c(link.port);
    EXPECT_EQ(c.get("/api/health").json()["database_damage"]["restore_wizard"], true);

    const auto refused = c.post("/api/session", json{{"token", link.token}}.dump());
    ASSERT_TRUE(server->wait_for_output(Stream::out, "  " + good)) << server->output(Stream::out);
    const std::string sentence = line_with(server->output(Stream::out), "--restore");
    EXPECT_THAT(sentence, HasSubstr("vantri-server --data \"" + path_to_utf8(sandbox.data_dir()) + "\" --restore"));
    EXPECT_EQ(refused.error(), "500 DB_CORRUPT " + sentence);
    const json damage = c.get("/api/health").json()["database_damage"];
    EXPECT_EQ(damage["message"], sentence);
    EXPECT_EQ(damage["restore_wizard"], false);
    EXPECT_EQ(count_of(log(), "只能用 --restore 恢复"), 1u) << log();
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}
