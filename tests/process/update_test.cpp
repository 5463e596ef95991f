// The self-update of the real program end to end: a signed manifest and a zip package
// served over HTTPS on 127.0.0.1 (its certificate handed to curl through
// CURL_CA_BUNDLE), the background check and its prefetch in network mode, and the
// installation, which stops the server and lets the script swap the program and start it
// again, also while a manual backup of a large file runs, which the installation ends; a
// stop asked for before the installation commits, and an audit row that cannot be
// written, refuse it; a start removes what the installation's record shows a killed
// replacement left beside the program, and only that; a start during the installation
// says what happened to it; a server whose program another installation replaced says so.
// The new "program" is a script that records how it was started.
#include "backup_watch.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "maintenance/update/update_files.h"
#include "platform/file_identity.h"
#include "platform/file_lock.h"
#include "support/accounts.h"
#include "support/build_paths.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/https_files.h"
#include "support/large_database.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/sql_rows.h"
#include "support/stand_in.h"
#include "support/update_kit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

namespace vantri::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ::testing::HasSubstr;

constexpr const char* kPassword = "Owner-Secret-83";

// What the replaced program records when the script starts it; each start also appends a
// line to "<record>.starts".
std::string recording_program(const fs::path& record) {
    return "#!/bin/sh\necho started >> '" + record.string() + ".starts'\n"
           "{ echo \"exe:$0\"; echo \"args:$*\"; echo \"cwd:$(pwd)\";\n"
           "  for f in /proc/$$/fd/*; do echo \"fd:$(readlink \"$f\")\"; done; } > '" +
           record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n";
}

// The names of the files in the program's folder, sorted.
std::vector<std::string> files_beside(const fs::path& program) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A signed release 1.0.3 on a local HTTPS server, and a copy of the program (so the
// replacement never touches the build) configured to check for it in network mode,
// started in its own working folder.
class SelfUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        signer.write_public_key(sandbox.root() / "update.pub");
        write_file(https.www() / "vantri-server.zip", package);
        write_file(https.www() / "manifest.json",
                   signer.sign(release_manifest(https.url("vantri-server.zip"), package)).dump(2));
        fs::create_directories(program.parent_path());
        fs::copy_file(server_bin(), program);
        prepare_data(sandbox.data_dir());
        fs::create_directories(work);
    }

    // A data folder with the administrator's password.
    static void prepare_data(const fs::path& data) {
        fs::create_directories(data);
        Db db(data / "app.db", 1);
        migrate(db);
        plant_password(db, 1, kPassword);
    }

    // `python`: the verification tool's interpreter. A data folder other than the
    // sandbox's is made and configured alike.
    std::unique_ptr<ServerProcess> start(const std::string& python = "/usr/bin/python3") {
        return start_serving(sandbox.data_dir(), port, python);
    }

    std::unique_ptr<ServerProcess> start_serving(const fs::path& data, int on_port,
                                                 const std::string& python = "/usr/bin/python3") {
        if (!fs::exists(data / "app.db")) prepare_data(data);
        write_file(data / "config.toml",
                   "[update]\nmanifest_url = \"" + https.url("manifest.json") + "\"\npublic_key_file = \"" +
                       (sandbox.root() / "update.pub").string() + "\"\nverifier_python = \"" + python + "\"\n" +
                       "verifier_script = \"" + verifier_script().string() + "\"\n");
        auto server = std::make_unique<ServerProcess>(launch_beside(data, on_port));
        EXPECT_EQ(wait_for_service_port(*server), on_port) << server->output(Stream::err);
        return server;
    }

    // A start of the program for `data`, in the working folder.
    LaunchOptions launch_beside(const fs::path& data, int on_port) const {
        LaunchOptions options;
        options.program = program;
        options.args = {"--data", data.string(), "--server", "--listen", "127.0.0.1", "--port", std::to_string(on_port)};
        options.env = sandbox.env;
        options.env["CURL_CA_BUNDLE"] = https.cert().string();
        options.cwd = work;
        return options;
    }

    // The administrator's session once the background check has found the release and
    // prefetched its package.
    SessionCookie admin_after_prefetch() { return admin_after_prefetch(sandbox.data_dir(), port); }

    SessionCookie admin_after_prefetch(const fs::path& data, int on_port) {
        const fs::path app_log = data / "logs" / "app.log";
        EXPECT_TRUE(eventually([&] {
            return read_file(app_log).find("更新：后台自动检查发现新版本 1.0.3（build 202611190001）") != std::string::npos;
        }, std::chrono::seconds(120))) << read_file(app_log);
        const auto login =
            HttpTestClient(on_port).post("/api/login", json{{"username", "admin"}, {"password", kPassword}}.dump());
        EXPECT_EQ(login.status, 200) << login.body;
        const SessionCookie admin = session_from(login);
        EXPECT_TRUE(eventually([&] {
            return HttpTestClient(on_port).send_as(admin, "GET", "/api/update/status").json()["download"]["state"] !=
                   "running";
        }));
        return admin;
    }

    // Installs with the script held at `tool` (a stand-in for the host's program that waits
    // while "go" is missing) once the old server has ended; returns the staged program.
    fs::path install_held_at(const std::string& tool, const std::string& host_program) {
        const fs::path runs = sandbox.root() / (tool + "-runs");
        const fs::path bin = sandbox.root() / "bin";
        fs::create_directories(bin);
        write_stand_in(bin, tool, {.count = runs, .wait_for = go, .host_program = host_program});
        sandbox.env["PATH"] = bin.string() + ":" + sandbox.env["PATH"];
        const auto server = start();
        const SessionCookie admin = admin_after_prefetch();
        const auto installed = HttpTestClient(port).send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
        EXPECT_EQ(installed.status, 200) << installed.body;
        EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0)) << server->output(Stream::err);
        EXPECT_TRUE(eventually([&] { return !read_file(runs).empty(); })) << read_file(log);
        std::vector<fs::path> staged;
        for (const fs::directory_entry& entry : fs::directory_iterator(program.parent_path())) {
            if (is_staged_program(entry.path(), program)) staged.push_back(entry.path());
        }
        EXPECT_EQ(staged.size(), 1u);
        return staged.empty() ? fs::path() : staged.front();
    }

    ServerSandbox sandbox;
    HttpsFiles https{sandbox.root() / "https"};
    UpdateSigner signer;
    const fs::path record = sandbox.root() / "restarted.txt";
    const std::string package = make_zip({{"vantri-server", recording_program(record)}});
    const fs::path program = sandbox.root() / "app" / "vantri-server";
    const fs::path work = sandbox.root() / "work";
    const fs::path log = sandbox.data_dir() / "logs" / "app.log";
    const fs::path go = sandbox.root() / "go";
    const int port = free_loopback_port();
};

// Every start holds the installation's lock while it looks beside its program, so servers
// of one program file started together find it held for a moment: such a start waits for
// the other's look and serves, and takes it for no installation.
TEST_F(SelfUpdate, AStartThatFindsTheLockHeldByAnotherStartsLookServes) {
    platform::FileLock other_start;
    ASSERT_EQ(other_start.try_lock_unlinked(update_lock_path(program)), platform::FileLock::Result::acquired);
    LaunchOptions options;
    options.program = program;
    options.args = {"--data", sandbox.data_dir().string(), "--server", "--listen", "127.0.0.1", "--port",
                    std::to_string(port)};
    options.env = sandbox.env;
    options.cwd = work;
    ServerProcess server(options);
    ASSERT_TRUE(eventually([&] { return read_file(log).find("启动 版本=") != std::string::npos; })) << read_file(log);
    other_start.release();
    EXPECT_EQ(wait_for_service_port(server), port) << server.output(Stream::out);
    EXPECT_THAT(server.output(Stream::out), Not(HasSubstr("程序正在安装更新")));
}

TEST_F(SelfUpdate, TheBackgroundCheckPrefetchesAndTheInstallRestartsTheNewProgramInPlace) {
    const auto server_process = start();
    ServerProcess& server = *server_process;
    const SessionCookie admin = admin_after_prefetch();
    HttpTestClient c(port);
    const json status = c.send_as(admin, "GET", "/api/update/status").json();
    EXPECT_EQ(status["download"]["state"], "done") << status.dump();
    EXPECT_EQ(status["download"]["file"], "1.0.3-202611190001-vantri-server.zip");
    EXPECT_EQ(status["latest"]["version"], "1.0.3");
    EXPECT_EQ(status["manifest_source"], "cache");
    EXPECT_EQ(c.send_as(admin, "POST", "/api/update/download/cancel", "{}").error(),
              "409 UPDATE_NOT_DOWNLOADING 当前没有正在进行的下载");

    EXPECT_EQ(c.send_as(admin, "POST", "/api/update/install", "{}").error(),
              "400 UPDATE_CONFIRM_REQUIRED 安装更新需要二次确认");
    const auto installed = c.send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
    ASSERT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(installed.json()["mode"], "replace");
    EXPECT_EQ(installed.json()["file"], "1.0.3-202611190001-vantri-server.zip");
    EXPECT_EQ(c.send_as(admin, "POST", "/api/update/install", R"({"confirm":true})").error(),
              "503 MAINTENANCE_MODE 正在安装更新，写操作已暂停，请稍后重试");

    const auto exit = server.wait_exit();
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, ExitStatus::with_code(0)) << server.output(Stream::err);
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
    const std::string restarted = read_file(record);
    EXPECT_THAT(restarted, HasSubstr("exe:" + program.string() + "\n"));
    EXPECT_THAT(restarted, HasSubstr("args:--data " + sandbox.data_dir().string() +
                                     " --server --listen 127.0.0.1 --port " + std::to_string(port) + "\n"));
    EXPECT_THAT(restarted, HasSubstr("cwd:" + work.string() + "\n"));
    EXPECT_THAT(restarted, Not(HasSubstr("socket:")));
    // The installation's lock, handed on by the script, and nothing else of the server's.
    EXPECT_THAT(restarted, HasSubstr("fd:" + update_lock_path(program).string() + "\n"));
    EXPECT_EQ(files_beside(program), (std::vector<std::string>{"vantri-server", "vantri-server.update.lock"}));
    EXPECT_EQ(read_file(program), recording_program(record));

    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT entity_no || '|' || detail FROM audit_log WHERE action = 'update_install'"),
              std::vector<std::string>{"1.0.3|自动替换: 1.0.3-202611190001-vantri-server.zip"});
}

TEST_F(SelfUpdate, OfTwoInstallsSentTogetherOneIsRefusedAndTheServerComesBackOnce) {
    // The verification tool waits while "go" is missing, so the first installation holds
    // its step inside the check while the second arrives.
    write_file(go, "");
    fs::create_directories(sandbox.root() / "bin");
    const fs::path python =
        write_stand_in(sandbox.root() / "bin", "python", {.wait_for = go, .host_program = "/usr/bin/python3"});
    const auto server = start(python.string());
    const SessionCookie admin = admin_after_prefetch();
    fs::remove(go);
    // A key file written anew is judged anew: the tool runs again in the installation's check.
    signer.write_public_key(sandbox.root() / "update.pub.new");
    fs::rename(sandbox.root() / "update.pub.new", sandbox.root() / "update.pub");

    std::vector<HttpReply> replies(2);
    std::atomic<int> answered{0};
    bool one_answered = false;
    {
        std::vector<std::jthread> admins;
        for (HttpReply& reply : replies) {
            admins.emplace_back([&] {
                reply = HttpTestClient(port).send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
                ++answered;
            });
        }
        one_answered = eventually([&] { return answered.load() >= 1; });
        write_file(go, "");
    }
    EXPECT_TRUE(one_answered) << "the second installation waited for the first";
    std::vector<std::string> outcomes;
    for (const HttpReply& reply : replies) outcomes.push_back(reply.status == 200 ? "200" : reply.error());
    std::sort(outcomes.begin(), outcomes.end());
    EXPECT_EQ(outcomes, (std::vector<std::string>{"200", "409 MAINTENANCE_BUSY 正在安装更新，请等待程序重启后再试"}));

    EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0)) << server->output(Stream::err);
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
    EXPECT_EQ(read_file(program), recording_program(record));
    EXPECT_THAT(read_file(record), HasSubstr("exe:" + program.string() + "\n"));
    EXPECT_EQ(read_file(record.string() + ".starts"), "started\n");
    EXPECT_EQ(read_file(sandbox.data_dir() / "updates" / "staging-1.0.3-202611190001" / "update-apply.log"), "");
    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'update_install'"),
              std::vector<std::string>{"1"});
}

// The installation ends a backup under way at once instead of letting it hold the old
// server, and so the data directory, past the new program's wait for it.
TEST_F(SelfUpdate, AnInstallDuringAManualBackupEndsTheBackupAndTheOldServer) {
    plant_large_database(sandbox);
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        plant_password(db, 1, kPassword);
    }
    const BackupWatch backups(sandbox.data_dir() / "backups");
    backups.record_daily_backup_today();
    const auto server = start();
    const SessionCookie admin = admin_after_prefetch();
    auto backup = std::async(std::launch::async, [&] {
        return HttpTestClient(port).answer_within(kBackupLimit).send_as(admin, "POST", "/api/backup");
    });
    ASSERT_TRUE(eventually([&] { return backups.has_file_with("-manual"); }, kBackupLimit)) << read_file(log);

    const auto installed = HttpTestClient(port).send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
    EXPECT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(backup.get().error(), "503 BACKUP_INTERRUPTED 备份已中断：程序正在停止");
    const auto ended = server->wait_exit(std::chrono::seconds(30));
    ASSERT_TRUE(ended.has_value()) << "the old server still runs";
    EXPECT_EQ(*ended, ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_EQ(backups.files(), std::vector<std::string>{"backup-status.json"}) << "a copy or the lock is left";
    const BackupStatus status = read_backup_status(backups.dir());
    EXPECT_EQ(status.last_success_file, BackupWatch::kRecordedDaily);
    EXPECT_EQ(status.last_failure_at, "");
    EXPECT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
}


// The number of lines in `file` (0 when it is missing).
std::size_t line_count(const fs::path& file) {
    const std::string text = read_file(file);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A SIGTERM or a shutdown request that arrives while the installation's check runs (the
// verification tool waits while "go" is missing) comes before the installation commits:
// the installation is refused as stopping, the server ends, and no script runs after it.
class StopDuringInstall : public SelfUpdate {
protected:
    void stop_while_the_install_checks(bool by_signal) {
        const fs::path runs = sandbox.root() / "tool-runs";
        write_file(go, "");
        fs::create_directories(sandbox.root() / "bin");
        const fs::path python = write_stand_in(sandbox.root() / "bin", "python",
                                               {.count = runs, .wait_for = go, .host_program = "/usr/bin/python3"});
        const auto server = start(python.string());
        const SessionCookie admin = admin_after_prefetch();
        fs::remove(go);
        // A key file written anew is judged anew: the tool runs again in the installation's check.
        signer.write_public_key(sandbox.root() / "update.pub.new");
        fs::rename(sandbox.root() / "update.pub.new", sandbox.root() / "update.pub");
        const std::size_t before = line_count(runs);

        auto install = std::async(std::launch::async, [&] {
            return HttpTestClient(port).send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
        });
        ASSERT_TRUE(eventually([&] { return line_count(runs) > before; })) << read_file(log);
        if (by_signal) {
            server->send_signal(SIGTERM);
        } else {
            const auto stopping = HttpTestClient(port).post(
                "/api/system/shutdown", "", {{"X-Vantri-Shutdown-Token", read_file(sandbox.data_dir() / ".shutdown-token")}});
            EXPECT_EQ(stopping.status, 200) << stopping.body;
        }
        write_file(go, "");

        EXPECT_EQ(install.get().error(), "503 SERVER_STOPPING 程序正在停止，未安装更新");
        EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0)) << server->output(Stream::err);
        // The script is started only from its file, which the refusal removed with the staging folder.
        EXPECT_FALSE(fs::exists(sandbox.data_dir() / "updates" / "staging-1.0.3-202611190001"));
        EXPECT_TRUE(read_file(program) == read_file(server_bin())) << "the program was replaced";
        EXPECT_FALSE(fs::exists(record));
        Db db(sandbox.data_dir() / "app.db", 1);
        EXPECT_EQ(sql_rows(db, "SELECT COUNT(*) FROM audit_log WHERE action = 'update_install'"),
                  std::vector<std::string>{"0"});
    }
};

TEST_F(StopDuringInstall, ASigtermWhileTheInstallChecksRefusesTheInstall) { stop_while_the_install_checks(true); }

TEST_F(StopDuringInstall, AShutdownRequestWhileTheInstallChecksRefusesTheInstall) {
    stop_while_the_install_checks(false);
}

// The audit row comes before the script: an installation that cannot record it starts
// nothing, and the server goes on serving with writes allowed again.
TEST_F(SelfUpdate, AnInstallWhoseAuditRowCannotBeWrittenStartsNothing) {
    {
        Db db(sandbox.data_dir() / "app.db", 1);
        sql_write(db, "CREATE TRIGGER refuse_update_row BEFORE INSERT ON audit_log "
                      "WHEN NEW.action = 'update_install' BEGIN SELECT RAISE(ABORT, 'audit refused'); END;");
    }
    const auto server = start();
    const SessionCookie admin = admin_after_prefetch();
    HttpTestClient c(port);
    const auto refused = c.send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_EQ(refused.json()["code"], "UPDATE_APPLY_FAILED");
    EXPECT_THAT(refused.json()["message"].get<std::string>(), HasSubstr("更新安装审计写入失败，未安装更新："));
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / "updates" / "staging-1.0.3-202611190001"));
    EXPECT_EQ(files_beside(program), (std::vector<std::string>{"vantri-server", "vantri-server.update.lock"}));
    EXPECT_EQ(c.send_as(admin, "POST", "/api/update/download/cancel", "{}").error(),
              "409 UPDATE_NOT_DOWNLOADING 当前没有正在进行的下载");

    server->send_signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_TRUE(read_file(program) == read_file(server_bin())) << "the program was replaced";
    EXPECT_FALSE(fs::exists(record));
}

// What a killed replacement left is removed only when the record in the installation's lock
// file shows it is that installation's staged program, unchanged since. Files of the user's
// that merely carry such names (a staged program's, or "<program>.new" and "<program>.old"
// of earlier versions' scripts) are named and left, and so is a file put at the recorded
// name afterwards; a folder under such a name is not looked at.
TEST_F(SelfUpdate, AStartRemovesOnlyTheStagedProgramTheInstallationsRecordNames) {
    const fs::path recorded = program.string() + ".99-1.new";
    write_file(recorded, "half a new program");
    write_file(update_lock_path(program),
               install_record_text({.version = "1.0.3",
                                    .data_dir = sandbox.data_dir(),
                                    .staged = recorded,
                                    .staged_identity = platform::file_identity(recorded),
                                    .log = sandbox.root() / "update-apply.log"}));
    const std::vector<fs::path> users = {program.string() + ".4242-7.new", program.string() + ".new",
                                         program.string() + ".old"};
    for (const fs::path& file : users) write_file(file, "the user's");
    const fs::path folder = program.string() + ".77-1.new";
    write_file(folder / "kept.txt", "the user's");
    const auto left_line = [](const fs::path& file) {
        return "程序旁的 " + file.string() + " 不是本程序的更新留下的，未删除";
    };

    auto server = start();
    std::string out = server->output(Stream::out);
    const std::string removed = "上次更新的替换未走完，程序旁留有未安装的新程序 " + recorded.string() + "，已删除";
    EXPECT_THAT(out, HasSubstr(removed + "\n"));
    EXPECT_THAT(read_file(log), HasSubstr(removed));
    for (const fs::path& file : users) {
        EXPECT_THAT(out, HasSubstr(left_line(file) + "\n"));
        EXPECT_THAT(read_file(log), HasSubstr(left_line(file)));
        EXPECT_EQ(read_file(file), "the user's");
    }
    EXPECT_FALSE(fs::exists(recorded));
    EXPECT_THAT(out, Not(HasSubstr(folder.string() + " ")));
    EXPECT_EQ(read_file(folder / "kept.txt"), "the user's");
    server->send_signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0));

    write_file(recorded, "the user's, under the recorded name");
    server = start();
    out = server->output(Stream::out);
    EXPECT_THAT(out, HasSubstr(left_line(recorded) + "\n"));
    EXPECT_EQ(read_file(recorded), "the user's, under the recorded name");
    server->send_signal(SIGTERM);
    EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0));
}

// The script held between its check and its link (its ln waits while "go" is missing):
// a second server started from the same program for another data folder, and a start of
// the installing server's own data folder, find the installation under way. Neither
// removes what the script is about to rename nor serves in the place of the new version:
// each waits, and once the installation has ended says so and ends. The new program is
// the one installed and restarted, as the audit row says.
TEST_F(SelfUpdate, AStartDuringTheInstallLeavesItsFilesAndEndsOnceTheNewVersionStarts) {
    const std::vector<fs::path> staged = {install_held_at("ln", "/bin/ln")};
    ASSERT_FALSE(staged.front().empty());

    const auto start_beside = [&](const fs::path& data, int on_port) {
        return std::make_unique<ServerProcess>(launch_beside(data, on_port));
    };
    // Each names the lock it found held: the one beside the program, or the one in the data
    // folder the installation restarts.
    const std::string waiting = "程序正在安装更新，本次启动不提供服务，等待安装结束：";
    const auto other = start_beside(sandbox.root() / "other-data", free_loopback_port());
    const auto same = start_beside(sandbox.data_dir(), port);
    for (const auto& [start, lock] : {std::pair{other.get(), update_lock_path(program)},
                                      std::pair{same.get(), sandbox.data_dir() / ".update-install.lock"}}) {
        EXPECT_TRUE(start->wait_for_output(Stream::out, waiting + lock.string())) << start->output(Stream::out);
    }
    EXPECT_TRUE(fs::exists(staged.front())) << "a start removed what the installation renames";
    EXPECT_FALSE(fs::exists(record));

    // The restarted program holds its data folder before it lets go of the installation's
    // lock; the stand-in serves nothing, so the test holds the folder in its place. The
    // other data folder is held by nobody once the installation has ended, which its
    // start says.
    platform::FileLock restarted;
    ASSERT_EQ(restarted.try_lock(sandbox.data_dir() / "app.lock"), platform::FileLock::Result::acquired);
    write_file(go, "");
    const struct {
        ServerProcess* start;
        int status;
        const char* last_line;
    } ends[] = {{same.get(), 0, "更新安装已结束，新版本 1.0.3 由更新自动启动，本次启动已退出\n"},
                {other.get(), 1, "更新安装已结束，本数据目录无服务在运行，本次启动已退出，请重新启动\n"}};
    for (const auto& end : ends) {
        EXPECT_EQ(end.start->wait_exit(), ExitStatus::with_code(end.status)) << end.start->output(Stream::out);
        EXPECT_THAT(end.start->output(Stream::out), HasSubstr(end.last_line));
        EXPECT_THAT(end.start->output(Stream::out), Not(HasSubstr("监听")));
    }
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
    EXPECT_EQ(read_file(program), recording_program(record));
    EXPECT_EQ(read_file(record.string() + ".starts"), "started\n");
    EXPECT_FALSE(fs::exists(staged.front()));
    EXPECT_EQ(read_file(sandbox.data_dir() / "updates" / "staging-1.0.3-202611190001" / "update-apply.log"), "");
    Db db(sandbox.data_dir() / "app.db", 1);
    EXPECT_EQ(sql_rows(db, "SELECT entity_no FROM audit_log WHERE action = 'update_install'"),
              std::vector<std::string>{"1.0.3"});
}

// Stops the server the replacement script restarted for the sandbox's data folder, through
// its shutdown route, and waits until it has let go of the folder.
void stop_restarted_server(const ServerSandbox& sandbox, int port) {
    EXPECT_TRUE(eventually([&] { return HttpTestClient(port).get("/api/health").status == 200; },
                           std::chrono::seconds(120)));
    HttpTestClient(port).post("/api/system/shutdown", "",
                              {{"X-Vantri-Shutdown-Token", read_file(sandbox.data_dir() / ".shutdown-token")}});
    EXPECT_TRUE(eventually([&] {
        platform::FileLock free;
        return free.try_lock(sandbox.data_dir() / "app.lock") == platform::FileLock::Result::acquired;
    }, std::chrono::seconds(120)));
}

// The script held before its check of the staged program (its sha256sum waits while "go" is
// missing), the staged program rewritten meanwhile: the script refuses it and restarts the
// old program. The start that waited says the new version did not go in, and the restarted
// program writes the script's reason into app.log.
TEST_F(SelfUpdate, AWaitingStartSaysTheInstallDidNotGoInWhenTheScriptRefusedTheStagedProgram) {
    const std::vector<fs::path> staged = {install_held_at("sha256sum", "/usr/bin/sha256sum")};
    ASSERT_FALSE(staged.front().empty());

    const auto same = std::make_unique<ServerProcess>(launch_beside(sandbox.data_dir(), port));
    EXPECT_TRUE(same->wait_for_output(Stream::out, "程序正在安装更新，本次启动不提供服务，等待安装结束"))
        << same->output(Stream::out);
    const std::string bytes = read_file(staged.front());
    write_file(staged.front(), std::string(bytes.size(), 'x'));
    write_file(go, "");

    EXPECT_EQ(same->wait_exit(), ExitStatus::with_code(0)) << same->output(Stream::out);
    EXPECT_THAT(same->output(Stream::out),
                HasSubstr("更新安装已结束，但新版本 1.0.3 未能安装，由更新重新启动的仍是原程序，本次启动已退出\n"));
    EXPECT_TRUE(eventually([&] { return read_file(log).find("更新 1.0.3 未能安装，已重新启动原程序") != std::string::npos; }))
        << read_file(log);
    EXPECT_THAT(read_file(log), HasSubstr("：[更新] 新程序与校验时不一致（被截断或改写），未替换程序，已保留旧版本"));
    EXPECT_TRUE(read_file(program) == read_file(server_bin())) << "the program was replaced";
    stop_restarted_server(sandbox, port);
}

// The lock file removed while the script is held before its link (its ln waits while
// "go" is missing): a start of another data folder takes a new lock file, which records no
// installation, so it leaves the staged program (naming it) and serves; the installation
// renames it and restarts the new program all the same.
TEST_F(SelfUpdate, AStartAfterTheLockFileWasRemovedLeavesTheStagedProgramOfTheInstallUnderWay) {
    const std::vector<fs::path> staged = {install_held_at("ln", "/bin/ln")};
    ASSERT_FALSE(staged.front().empty());
    fs::remove(update_lock_path(program));

    const int other_port = free_loopback_port();
    const auto other = std::make_unique<ServerProcess>(launch_beside(sandbox.root() / "other-data", other_port));
    EXPECT_EQ(wait_for_service_port(*other), other_port) << other->output(Stream::out);
    EXPECT_THAT(other->output(Stream::out),
                HasSubstr("程序旁的 " + staged.front().string() + " 不是本程序的更新留下的，未删除\n"));
    EXPECT_TRUE(fs::exists(staged.front()));

    write_file(go, "");
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
    EXPECT_EQ(read_file(program), recording_program(record));
    EXPECT_EQ(read_file(sandbox.data_dir() / "updates" / "staging-1.0.3-202611190001" / "update-apply.log"), "");
    other->send_signal(SIGTERM);
    EXPECT_EQ(other->wait_exit(), ExitStatus::with_code(0));
}

// The lock file beside the program removed, or replaced by a file of someone else's, while
// the script is held before its link (its ln waits while "go" is missing): a start of the
// installing server's own data folder finds the installation under way by its lock in the
// data folder, does not serve the old program in the new one's place, waits, and ends once
// the new version it restarts holds the folder.
class LockFileGoneDuringInstall : public SelfUpdate {
protected:
    void start_of_the_installing_data_folder_waits(bool replaced) {
        const fs::path staged = install_held_at("ln", "/bin/ln");
        ASSERT_FALSE(staged.empty());
        fs::remove(update_lock_path(program));
        if (replaced) write_file(update_lock_path(program), "the user's");

        const auto same = std::make_unique<ServerProcess>(launch_beside(sandbox.data_dir(), port));
        const std::string waiting = "程序正在安装更新，本次启动不提供服务，等待安装结束：" +
                                    (sandbox.data_dir() / ".update-install.lock").string();
        EXPECT_TRUE(same->wait_for_output(Stream::out, waiting)) << same->output(Stream::out);
        EXPECT_TRUE(fs::exists(staged)) << "a start removed what the installation renames";

        // The restarted program holds its data folder before it lets go of the
        // installation's locks; the stand-in serves nothing, so the test holds the folder in
        // its place.
        platform::FileLock restarted;
        ASSERT_EQ(restarted.try_lock(sandbox.data_dir() / "app.lock"), platform::FileLock::Result::acquired);
        write_file(go, "");
        EXPECT_EQ(same->wait_exit(), ExitStatus::with_code(0)) << same->output(Stream::out);
        EXPECT_THAT(same->output(Stream::out), HasSubstr("更新安装已结束，新版本 1.0.3 由更新自动启动，本次启动已退出\n"));
        EXPECT_THAT(same->output(Stream::out), Not(HasSubstr("监听")));
        ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);
        EXPECT_EQ(read_file(program), recording_program(record));
        EXPECT_EQ(read_file(record.string() + ".starts"), "started\n");
    }
};

TEST_F(LockFileGoneDuringInstall, AStartOfTheInstallingDataFolderWaitsForItWhenTheLockFileWasRemoved) {
    start_of_the_installing_data_folder_waits(false);
}

TEST_F(LockFileGoneDuringInstall, AStartOfTheInstallingDataFolderWaitsForItWhenTheLockFileWasReplaced) {
    start_of_the_installing_data_folder_waits(true);
}

// Servers of two data folders share one program file. Once the first has installed the
// update over it, the second runs a program no longer at its path: its installation says
// so, naming the version now there, instead of taking its own path for one it cannot rename.
TEST_F(SelfUpdate, AServerWhoseProgramAnotherInstallReplacedSaysSoWhenAskedToInstall) {
    const fs::path other_data = sandbox.root() / "other-data";
    const int other_port = free_loopback_port();
    const auto server = start();
    const auto other = start_serving(other_data, other_port);
    const SessionCookie admin = admin_after_prefetch();
    const SessionCookie other_admin = admin_after_prefetch(other_data, other_port);
    const auto installed = HttpTestClient(port).send_as(admin, "POST", "/api/update/install", R"({"confirm":true})");
    ASSERT_EQ(installed.status, 200) << installed.body;
    EXPECT_EQ(server->wait_exit(), ExitStatus::with_code(0)) << server->output(Stream::err);
    ASSERT_TRUE(eventually([&] { return fs::exists(record); })) << read_file(log);

    // The restarted program holds the installation's lock until it ends.
    HttpReply refused;
    EXPECT_TRUE(eventually([&] {
        refused = HttpTestClient(other_port).send_as(other_admin, "POST", "/api/update/install", R"({"confirm":true})");
        return refused.status != 409 || refused.json()["code"] != "UPDATE_INSTALL_BUSY";
    }));
    EXPECT_EQ(refused.error(), "409 UPDATE_PROGRAM_REPLACED 程序文件已被更新为 1.0.3，请重新启动本服务以运行新版本");
    EXPECT_EQ(read_file(program), recording_program(record));
    other->send_signal(SIGTERM);
    EXPECT_EQ(other->wait_exit(), ExitStatus::with_code(0));
}

}  // namespace
}  // namespace vantri::test
