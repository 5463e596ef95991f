// Small files the server can rebuild, damaged as a power cut, a crash, a bad sector or a
// careless hand leaves them: the backup status, the restore result, a staged restore
// request, and the configured manifest. Each kind of damage on all of them at once: the
// server starts, no route answers 500, a rebuildable file is set aside and made anew by
// the next write, and nothing in app.db is lost.
#include "serving.h"

#include "maintenance/restore/restore_request.h"
#include "core/state_file.h"
#include "support/eventually.h"
#include "support/http_client.h"

#include <gmock/gmock.h>

#include <functional>
#include <iostream>
#include <map>
#include <span>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Damage {
    const char* name;
    // Damages `file`; `wrong_types` is a JSON text whose members have the wrong types for it.
    std::function<void(const fs::path& file, const std::string& wrong_types)> make;
};

const Damage kDamages[] = {
    {"empty", [](const fs::path& f, const std::string&) { write_file(f, ""); }},
    {"cut short", [](const fs::path& f, const std::string& w) { write_file(f, w.substr(0, w.size() / 2)); }},
    {"wrong types", [](const fs::path& f, const std::string& w) { write_file(f, w); }},
    {"not UTF-8", [](const fs::path& f, const std::string&) { write_file(f, "{\"file\": \"\xc3\x28\xff\"}"); }},
    {"a folder", [](const fs::path& f, const std::string&) { fs::create_directories(f / "inside"); }},
};

// The names in `dir` that start with `prefix`.
std::size_t count_starting(const fs::path& dir, const std::string& prefix) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().filename().string().starts_with(prefix);
    return n;
}

class DamagedStateFiles : public ServedProcessTest {
protected:
    fs::path status_file() const { return sandbox.data_dir() / "backups" / "backup-status.json"; }
    fs::path manifest() const { return sandbox.data_dir() / "manifest.json"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }
    std::vector<std::string> units() const { return units_in(sandbox.data_dir() / "app.db"); }

    // The server started over what stood in place of the files it writes has made its port
    // file and journal key anew (a key not `offered`, which stood there) and stops; the next
    // start reads what it made: the same port and the same key. Then those files go.
    void expect_the_next_start_reads_what_this_one_made(const std::string& offered, std::span<const fs::path> files) {
        const fs::path port_file = sandbox.data_dir() / "standalone-port.txt";
        const fs::path key_file = sandbox.data_dir() / ".request-journal-key";
        const int port = link.port;
        EXPECT_EQ(read_file(port_file), std::to_string(port) + "\n");
        const std::string key = read_file(key_file);
        EXPECT_EQ(key.size(), 64u);
        EXPECT_NE(key, offered);
        stop();

        ASSERT_NO_FATAL_FAILURE(serve());
        EXPECT_EQ(link.port, port);
        EXPECT_EQ(read_file(key_file), key);
        stop();
        for (const fs::path& file : files) fs::remove(file);
    }
};

}  // namespace

TEST_F(DamagedStateFiles, NeverStopTheStartNorMakeARouteAnswer500AndAreMadeAnew) {
    seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    write_file(sandbox.data_dir() / "config.toml", "[update]\nmanifest_file = " + json(manifest().string()).dump() + "\n");
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        fs::remove_all(status_file());
        fs::remove_all(manifest());
        damage.make(status_file(), R"({"last_success": {"at": "2024-01-02 03:04:05", "bytes": "many", "file": 1}})");
        damage.make(restore_result_path(sandbox.data_dir()), R"({"ran": true, "ok": "yes", "schema_version": "v42"})");
        damage.make(manifest(), R"({"version": 103, "build": "next", "platform": ["x"]})");

        ASSERT_NO_FATAL_FAILURE(serve());
        const HttpReply health = call("GET", "/api/health");
        ASSERT_EQ(health.status, 200) << health.body;
        EXPECT_EQ(call("GET", "/api/restore/result").json(), json({{"ok", true}, {"result", nullptr}}));
        const HttpReply update = call("GET", "/api/update/status");
        EXPECT_EQ(update.status, 200) << update.body;
        EXPECT_NE(update.json()["error"], nullptr) << update.body;
        EXPECT_NE(call("POST", "/api/update/download", "{}").status, 500);
        EXPECT_TRUE(fs::exists(manifest())) << "the configured manifest is the administrator's, never moved";

        // A manual backup writes the status file anew (once the daily backup at start, which
        // may write it first, has let go of the backup lock).
        HttpReply backup;
        ASSERT_TRUE(eventually([&] {
            backup = call("POST", "/api/backup");
            return backup.status != 409;
        }));
        ASSERT_EQ(backup.status, 200) << backup.body;
        EXPECT_FALSE(backup.json().contains("warning")) << backup.body;
        EXPECT_EQ(json::parse(read_file(status_file()))["last_success"]["file"], backup.json()["file"]);
        EXPECT_EQ(call("GET", "/api/health").json()["backup"]["last_success"]["file"], backup.json()["file"]);
        for (const fs::path& file : {status_file(), restore_result_path(sandbox.data_dir())}) {
            EXPECT_EQ(count_starting(file.parent_path(), file.filename().string() + ".damaged-"), 1u) << file;
            EXPECT_THAT(log(), HasSubstr("：" + file.string() + "，已改名为 " + file.filename().string() + ".damaged-"));
        }
        EXPECT_FALSE(fs::exists(restore_result_path(sandbox.data_dir())));
        stop();
        EXPECT_EQ(units(), std::vector<std::string>{"A"});
        for (const auto& entry : fs::directory_iterator(sandbox.data_dir() / "backups")) {
            if (entry.path().filename().string().starts_with("backup-status.json.damaged-")) fs::remove_all(entry.path());
        }
        for (const auto& entry : fs::directory_iterator(sandbox.data_dir())) {
            if (entry.path().filename().string().starts_with(".restore-result.json.damaged-")) fs::remove_all(entry.path());
        }
    }
}

// The files a start reads and makes anew when they are missing, each with a folder in its
// place (a sync tool's conflict copy, a careless hand): each is set aside with a warning
// naming it and made anew, the start serves, and the next start reads what this one made.
TEST_F(DamagedStateFiles, AFolderInPlaceOfAFileTheStartMakesAnewIsSetAsideAndTheStartServes) {
    const fs::path data = sandbox.data_dir();
    const fs::path port_file = data / "standalone-port.txt";
    const fs::path key_file = data / ".request-journal-key";
    const fs::path files[] = {port_file, key_file, data / "app.lock"};
    for (const fs::path& file : files) write_file(file / "inside.txt", "用户的文件");

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_EQ(call("GET", "/api/health").status, 200);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string name = file.filename().string();
        const std::string text = log();
        const std::size_t warned = text.find("状态文件损坏（不是普通文件）：" + file.string() + "，已改名为 " + name + ".damaged-");
        ASSERT_NE(warned, std::string::npos) << text;
        EXPECT_THAT(text.substr(text.rfind('\n', warned) + 1, warned - text.rfind('\n', warned)), HasSubstr("[WARN]"));
        EXPECT_TRUE(fs::is_regular_file(file));
        EXPECT_EQ(count_starting(data, name + ".damaged-"), 1u);
        for (const auto& entry : fs::directory_iterator(data)) {
            if (entry.path().filename().string().starts_with(name + ".damaged-")) {
                EXPECT_EQ(read_file(entry.path() / "inside.txt"), "用户的文件");
            }
        }
    }
    const int port = link.port;
    EXPECT_EQ(read_file(port_file), std::to_string(port) + "\n");
    const std::string key = read_file(key_file);
    EXPECT_EQ(key.size(), 64u);
    stop();

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_EQ(link.port, port);
    EXPECT_EQ(read_file(key_file), key);
    for (const fs::path& file : files) EXPECT_EQ(count_starting(data, file.filename().string() + ".damaged-"), 1u) << file;
}

TEST_F(DamagedStateFiles, AStagedRequestThatCannotBeReadIsSetAsideWithAFailedResult) {
    seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const fs::path request = restore_request_path(sandbox.data_dir());
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        damage.make(request, R"({"file": 7, "source": ["app-1.db"], "actor": "admin"})");

        ASSERT_NO_FATAL_FAILURE(serve());
        const std::string printed = "网页向导恢复失败: 恢复请求文件无法读取或内容不完整，恢复未执行：" + request.string() +
                                    "（已改名为 .restore-request.json.damaged-";
        EXPECT_THAT(server->output(Stream::out), HasSubstr(printed));
        EXPECT_EQ(call("GET", "/api/health").status, 200);
        const json result = call("GET", "/api/restore/result").json()["result"];
        EXPECT_EQ(result["ok"], false);
        EXPECT_EQ(result["error_code"], "RESTORE_REQUEST_INVALID");
        EXPECT_FALSE(fs::exists(request));
        EXPECT_THAT(log(), HasSubstr("：" + request.string() + "，已改名为 .restore-request.json.damaged-"));
        stop();
        EXPECT_EQ(units(), std::vector<std::string>{"A"});
        EXPECT_EQ(count_starting(sandbox.data_dir(), ".restore-request.json.damaged-"), 1u);
        for (const auto& entry : fs::directory_iterator(sandbox.data_dir())) {
            if (entry.path().filename().string().starts_with(".restore-request.json.damaged-")) fs::remove_all(entry.path());
        }
    }
}

// The temporary files of writers killed before their rename, in the data and the backup
// directory, are gone once the server serves; the state files beside them are read as
// they were. Files of other names there are the user's and stay, however alike.
TEST_F(DamagedStateFiles, TemporaryFilesOfKilledWritersAreRemovedAtTheStart) {
    seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
    const fs::path result = restore_result_path(sandbox.data_dir());
    const json stored = {{"ran", true}, {"ok", false}, {"error_code", "RESTORE_FAILED"}, {"message", "旧的结果"}};
    std::string error;
    ASSERT_TRUE(write_state_file(result, stored, error)) << error;
    const fs::path left[] = {fs::path(result.string() + ".31337-0.tmp"), fs::path(status_file().string() + ".7-12.tmp")};
    for (const fs::path& file : left) write_file(file, "{\n  \"cut");
    const fs::path data = sandbox.data_dir();
    const fs::path backups = status_file().parent_path();
    const fs::path users[] = {data / fs::path(u8"销售.2024-12.tmp"),
                              data / "notes.1-2.tmp",
                              data / "app.db.1-2.tmp",
                              data / ".restore-result.json.tmp",
                              data / ".restore-result.json.1-2.tmp.txt",
                              data / "restore-result.json.1-2.tmp",
                              data / "backup-status.json.1-2.tmp",
                              backups / fs::path(u8"导出.2024-12.tmp"),
                              backups / "backup-status.json.1-a.tmp",
                              backups / "backup-status.json.12.tmp",
                              backups / ".restore-request.json.1-2.tmp"};
    for (const fs::path& file : users) write_file(file, "用户的文件");

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_EQ(call("GET", "/api/health").status, 200);
    for (const fs::path& file : left) {
        EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_THAT(log(), HasSubstr("已删除中断的写入留下的临时文件：" + file.string()));
    }
    for (const fs::path& file : users) EXPECT_EQ(read_file(file), "用户的文件") << file;
    EXPECT_EQ(json::parse(read_file(result)), stored);
    stop();
}

// A symbolic link in place of each file a start writes beside the database, to a user's
// file outside the data folder or dangling: nothing outside is written or made, each link
// is set aside as a damaged state file (the link itself, not what it names) and the file
// made anew, and the next start reads what this one made.
TEST_F(DamagedStateFiles, ALinkInPlaceOfAFileTheStartWritesIsSetAsideNeverWrittenThrough) {
#if defined(_WIN32)
    GTEST_SKIP() << "a symbolic link needs a privilege the tests do not have on Windows";
#else
    const fs::path data = sandbox.data_dir();
    const fs::path outside = sandbox.root() / "outside";
    fs::create_directories(data);
    fs::create_directories(outside);
    const fs::path port_file = data / "standalone-port.txt";
    const fs::path key_file = data / ".request-journal-key";
    const fs::path files[] = {port_file, key_file, data / "app.lock", data / ".shutdown-token"};
    // The user's file holds a port and a key, as a file read through the link would offer.
    const std::string users = "4242\n" + std::string(64, 'a');
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a user's file");
        for (const fs::path& file : files) {
            const fs::path target = outside / (file.filename().string() + (dangling ? ".missing" : ".txt"));
            if (!dangling) write_file(target, users);
            fs::create_symlink(target, file);
        }

        ASSERT_NO_FATAL_FAILURE(serve());
        EXPECT_EQ(call("GET", "/api/health").status, 200);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const std::string name = file.filename().string();
            const fs::path target = outside / (name + (dangling ? ".missing" : ".txt"));
            if (dangling) {
                EXPECT_FALSE(fs::exists(target)) << "a file was made outside the data folder";
            } else {
                EXPECT_EQ(read_file(target), users);
            }
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
            EXPECT_THAT(log(), HasSubstr("状态文件损坏（是链接）：" + file.string() + "，已改名为 " + name + ".damaged-"));
            std::size_t aside = 0;
            for (const auto& entry : fs::directory_iterator(data)) {
                if (!entry.path().filename().string().starts_with(name + ".damaged-")) continue;
                ++aside;
                EXPECT_EQ(fs::read_symlink(entry.path()), target);
                fs::remove(entry.path());
            }
            EXPECT_EQ(aside, 1u);
        }
        ASSERT_NO_FATAL_FAILURE(expect_the_next_start_reads_what_this_one_made(std::string(64, 'a'), files));
    }
#endif
}

// A fifo nobody reads, a character device or a hard link to a user's file outside the data
// folder, in place of each file a start writes (the shutdown token, the lock, the journal
// key, the port file, the log): the start comes up without waiting, nothing is written
// into what stood there (a device keeps its mode, the user's file its bytes, a port or a
// key it offers is not taken), each is set aside whole with a warning naming it and the
// file made anew, and the next start reads what this one made.
TEST_F(DamagedStateFiles, AFifoADeviceOrAHardLinkInPlaceOfAFileTheStartWritesIsSetAsideNeverWaitedOnNorWrittenInto) {
#if defined(_WIN32)
    GTEST_SKIP() << "fifos and devices are POSIX's";
#else
    const fs::path data = sandbox.data_dir();
    const fs::path outside = sandbox.root() / "outside";
    fs::create_directories(data / "logs");
    fs::create_directories(outside);
    const fs::path port_file = data / "standalone-port.txt";
    const fs::path key_file = data / ".request-journal-key";
    const fs::path log_file = data / "logs" / "app.log";
    const fs::path files[] = {data / ".shutdown-token", data / "app.lock", key_file, port_file, log_file};
    // What a user's file offers when read through a hard link: a port, or a well-formed key.
    const auto users = [&](const fs::path& file) { return file == key_file ? std::string(64, 'a') : "4242\n"; };
    struct Stand {
        const char* name;
        const char* problem;
        std::function<bool(const fs::path& file)> make;  // false when it cannot be made here
    };
    // The fifo last: on a start that waits on it, the others have shown what they show.
    const Stand stands[] = {
        {"a character device", "不是普通文件",
         [](const fs::path& f) { return ::mknod(f.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
        {"a hard link to a user's file", "是硬链接",
         [&](const fs::path& f) {
             const fs::path target = outside / (f.filename().string() + ".txt");
             write_file(target, users(f));
             fs::create_hard_link(target, f);
             return true;
         }},
        {"a fifo nobody reads", "不是普通文件", [](const fs::path& f) { return ::mkfifo(f.c_str(), 0666) == 0; }},
    };
    for (const Stand& stand : stands) {
        SCOPED_TRACE(stand.name);
        std::map<fs::path, struct stat> made;
        for (const fs::path& file : files) {
            if (!stand.make(file)) break;
            ASSERT_EQ(::lstat(file.c_str(), &made[file]), 0);
        }
        if (made.size() != std::size(files)) {
            std::cout << "[ SKIPPED  ] " << stand.name << ": cannot be made here (not root)\n";
            for (const auto& [file, ignored] : made) fs::remove(file);
            continue;
        }

        ASSERT_NO_FATAL_FAILURE(serve());
        EXPECT_EQ(call("GET", "/api/health").status, 200);
        for (const fs::path& file : files) {
            SCOPED_TRACE(file.string());
            const std::string name = file.filename().string();
            const std::string warning = file == log_file ? "日志文件损坏（" : "状态文件损坏（";
            EXPECT_THAT(read_file(log_file), HasSubstr(warning + stand.problem + "）：" + file.string() + "，已改名为 " +
                                                       name + ".damaged-"));
            struct stat now {};
            ASSERT_EQ(::lstat(file.c_str(), &now), 0);
            EXPECT_TRUE(S_ISREG(now.st_mode));
            EXPECT_EQ(now.st_nlink, 1u);
            std::size_t aside = 0;
            for (const auto& entry : fs::directory_iterator(file.parent_path())) {
                if (!entry.path().filename().string().starts_with(name + ".damaged-")) continue;
                ++aside;
                struct stat kept {};
                ASSERT_EQ(::lstat(entry.path().c_str(), &kept), 0);
                EXPECT_EQ(kept.st_ino, made[file].st_ino);
                EXPECT_EQ(kept.st_mode, made[file].st_mode) << "its mode was changed";
                EXPECT_EQ(kept.st_rdev, made[file].st_rdev);
                if (S_ISREG(kept.st_mode)) {
                    EXPECT_EQ(read_file(entry.path()), users(file)) << "written through";
                }
                fs::remove(entry.path());
            }
            EXPECT_EQ(aside, 1u);
        }
        ASSERT_NO_FATAL_FAILURE(expect_the_next_start_reads_what_this_one_made(users(key_file), files));
    }
#endif
}
