// A full disk under the real server: its data directory (and its temporary directory) on
// a small tmpfs of its own, mounted in a private mount namespace, filled to the last
// page while purchase receipts are saved. Every write is refused plainly with 507, reads
// and the health answer go on, nothing acknowledged is lost, and the first write after
// space is freed succeeds. The test reaches the mounted files through /proc/<pid>/root;
// where no tmpfs may be mounted (no root, no namespaces) it says why and skips.
#include "serving.h"

#include "support/build_paths.h"
#include "support/document_seed.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <sstream>
#include <vector>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kUnshare = "/usr/bin/unshare";
constexpr const char* kNsenter = "/usr/bin/nsenter";
const std::string kDiskFullAnswer =
    R"({"code":"DISK_FULL","message":"磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。"})";
// Bounds of the loops that save until the disk refuses: far above what 24 MB can take.
constexpr int kMaxSavesUntilFull = 2000;

nlohmann::json receipt() {
    return {{"doc_type", "PUR_IN"},
            {"warehouse_id", 1},
            {"doc_date", "2025-03-07"},
            {"partner_id", 1},
            {"lines", {{{"item_id", 1}, {"qty", "10"}, {"price_cents", 250}}, {{"item_id", 2}, {"qty", "3"}, {"price_cents", 99}}}}};
}

std::string item(int n) { return R"({"code":"DF)" + std::to_string(n) + R"(","name":"满盘商品)" + std::to_string(n) + R"(","unit_id":1})"; }

// Writes the file until the file system refuses another byte.
void fill(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << file;
    const std::vector<char> block(64 * 1024, 'x');
    int err = 0;
    for (int i = 0; i < 4096 && err == 0; ++i) {
        if (::write(fd, block.data(), block.size()) < 0) err = errno;
    }
    ::close(fd);
    ASSERT_EQ(err, ENOSPC);
}

class FullDisk : public ServedProcessTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(seed_database(sandbox, document_seed_sql()));
        fs::create_directories(mount());
        // Can a tmpfs be mounted in a namespace of our own here?
        auto probe = ServerProcess(LaunchOptions{{"-m", "--propagation", "private", "/bin/sh", "-c",
                                                  R"(mount -t tmpfs -o size=1m tmpfs "$1")", "sh", mount().string()},
                                                 sandbox.env, sandbox.root(), kUnshare});
        const auto status = probe.wait_exit();
        if (status != ExitStatus::with_code(0)) {
            GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here (unshare -m and mount "
                            "need root and namespaces): "
                         << probe.output(Stream::err);
        }
    }

    // The mount point, outside the namespace an empty folder.
    fs::path mount() const { return sandbox.root() / "small"; }
    // A path under the mount as the test reaches it while the server runs.
    fs::path inside(const fs::path& relative) const {
        return fs::path("/proc") / std::to_string(server->pid()) / "root" / mount().relative_path() / relative;
    }

    // Mounts a 24 MB tmpfs, copies the seeded data directory onto it and serves from it,
    // with the temporary directory there too.
    void serve_on_small_disk() {
        std::map<std::string, std::string> env = sandbox.env;
        env["TMPDIR"] = (mount() / "tmp").string();
        server = std::make_unique<ServerProcess>(LaunchOptions{
            {"-m", "--propagation", "private", "/bin/sh", "-c",
             R"(mount -t tmpfs -o size=24m tmpfs "$1" && cp -a "$2"/. "$1"/ && mkdir "$1/tmp" && exec "$3" --data "$1")",
             "sh", mount().string(), sandbox.data_dir().string(), server_bin()},
            env, sandbox.root(), kUnshare});
        ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
        session = trade_launch_token(link);
    }

    // A program run in the server's mount namespace (SQLite resolves /proc/<pid>/root to
    // "/", so the database is read from inside).
    std::unique_ptr<ServerProcess> run_inside(std::vector<std::string> command) {
        command.insert(command.begin(), {"--mount=/proc/" + std::to_string(server->pid()) + "/ns/mnt", "--"});
        return std::make_unique<ServerProcess>(LaunchOptions{std::move(command), sandbox.env, sandbox.root(), kNsenter});
    }

    // The rows of one SQL statement on the server's database, columns joined by "|".
    std::vector<std::string> sql_inside(const std::string& sql) {
        const auto python = run_inside({"/usr/bin/python3", "-c", R"(import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=30, isolation_level=None)
for row in c.execute(sys.argv[2]):
    print("|".join("" if v is None else str(v) for v in row))
)", (mount() / "app.db").string(), sql});
        EXPECT_EQ(python->wait_exit(), ExitStatus::with_code(0)) << sql << "\n" << python->output(Stream::err);
        std::vector<std::string> rows;
        std::istringstream out(python->output(Stream::out));
        for (std::string line; std::getline(out, line);) rows.push_back(line);
        return rows;
    }

    // The document number of a saved receipt, or "" with the answer kept in `refused`.
    std::string save_receipt(HttpReply& refused) {
        const HttpReply reply = call("POST", "/api/documents", receipt().dump());
        if (reply.status == 200) return reply.json()["doc_no"].get<std::string>();
        refused = reply;
        return {};
    }
};

}  // namespace

TEST_F(FullDisk, WritesAreRefusedPlainlyNothingAcknowledgedIsLostAndSpaceBackMeansWritesBack) {
    ASSERT_NO_FATAL_FAILURE(serve_on_small_disk());
    std::set<std::string> acknowledged;
    HttpReply refused;
    for (int i = 0; i < 30; ++i) {
        const std::string doc_no = save_receipt(refused);
        ASSERT_FALSE(doc_no.empty()) << refused.body;
        acknowledged.insert(doc_no);
    }
    // The session is due for renewal, which a full disk cannot store.
    sql_inside("UPDATE app_session SET last_seen_at = datetime('now', 'localtime', '-5 minutes');");

    ASSERT_NO_FATAL_FAILURE(fill(inside("filler")));
    EXPECT_EQ(call("GET", "/api/items").status, 200);

    for (int i = 0; i < kMaxSavesUntilFull; ++i) {
        const std::string doc_no = save_receipt(refused);
        if (doc_no.empty()) break;
        acknowledged.insert(doc_no);
    }
    EXPECT_EQ(refused.status, 507);
    EXPECT_EQ(refused.body, kDiskFullAnswer);
    int items_saved = 0;
    HttpReply item_refused;
    while (items_saved < kMaxSavesUntilFull) {
        item_refused = call("POST", "/api/items", item(items_saved));
        if (item_refused.status != 200) break;
        ++items_saved;
    }
    EXPECT_EQ(item_refused.status, 507);
    EXPECT_EQ(item_refused.body, kDiskFullAnswer);

    const HttpReply backup = call("POST", "/api/backup");
    EXPECT_EQ(backup.status, 507);
    EXPECT_EQ(backup.json()["code"], "DISK_FULL");
    EXPECT_EQ(backup.json()["message"], "备份失败：磁盘空间不足（备份目录 " + (mount() / "backups").string() + "）");
    const HttpReply export_reply = call("GET", "/api/reports/stock-ledger?format=xlsx");
    EXPECT_EQ(export_reply.status, 507);
    EXPECT_EQ(export_reply.body, kDiskFullAnswer);
    EXPECT_EQ(HttpTestClient(link.port).get("/api/health").status, 200);

    // A command run on the same data says the same after its prefix.
    const auto command = run_inside({server_bin(), "--data", mount().string(), "--backup"});
    EXPECT_EQ(command->wait_exit(), ExitStatus::with_code(1));
    EXPECT_NE(command->output(Stream::err).find("启动失败: 备份失败：磁盘空间不足（备份目录 " +
                                                (mount() / "backups").string() + "）"),
              std::string::npos)
        << command->output(Stream::err);

    ASSERT_TRUE(fs::remove(inside("filler")));
    const std::string after = save_receipt(refused);
    ASSERT_FALSE(after.empty()) << refused.body;
    acknowledged.insert(after);
    EXPECT_EQ(call("POST", "/api/items", item(items_saved)).status, 200);
    EXPECT_EQ(call("GET", "/api/reports/stock-ledger?format=xlsx").status, 200);
    EXPECT_EQ(call("POST", "/api/backup").status, 200);

    EXPECT_EQ(sql_inside("PRAGMA integrity_check;"), std::vector<std::string>{"ok"});
    const std::vector<std::string> stored = sql_inside("SELECT doc_no FROM doc_header WHERE doc_type = 'PUR_IN';");
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), acknowledged);
    EXPECT_EQ(sql_inside("SELECT COUNT(*) FROM item WHERE code LIKE 'DF%';"),
              std::vector<std::string>{std::to_string(items_saved + 1)});
    EXPECT_EQ(sql_inside(R"(SELECT COUNT(*) FROM stock_balance b WHERE qty <> (SELECT COALESCE(SUM(qty), 0) FROM stock_ledger l WHERE l.warehouse_id = b.warehouse_id AND l.item_id = b.item_id) OR amount_cents <> (SELECT COALESCE(SUM(amount_cents), 0) FROM stock_ledger l WHERE l.warehouse_id = b.warehouse_id AND l.item_id = b.item_id))"),
              std::vector<std::string>{"0"});
    // One warning names the database and the space left on its disk.
    const std::string logged = server->output(Stream::err) + read_file(inside("logs/app.log"));
    EXPECT_NE(logged.find("[WARN]"), std::string::npos);
    EXPECT_NE(logged.find("磁盘空间不足，写入失败：" + (mount() / "app.db").string() + "（剩余 "), std::string::npos)
        << logged;
    stop();
}
