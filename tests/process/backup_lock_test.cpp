// The backup lock between processes and threads of the real program: one-shot backups
// racing for the lock of a holder that ended, a server asked for many backups at once,
// what kills and older versions leave in the lock's directory, and lock files of shapes
// nobody makes. Whatever the race, one of them takes a lock over, every backup reported
// as made exists and is whole, and the lock is free again afterwards.
#include "serving.h"

#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/restore/restore_request.h"
#include "platform/process_info.h"
#include "support/eventually.h"
#include "support/file_age.h"
#include "support/held_file.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// The busy answer of a manual backup, whoever holds the lock: it names the holder, when
// the lock says who it is, and the lock's path.
bool is_busy_answer(const std::string& text, const fs::path& backups) {
    const std::string end = "备份锁 " + (backups / ".backup.lock").string() + "），请稍后重试。";
    const auto begin = text.find("另一个备份任务正在进行（");
    return begin != std::string::npos && text.find(end, begin) != std::string::npos;
}
constexpr std::string_view kTakeover = "接管备份锁：";

std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class BackupLockProcesses : public ServedProcessTest {
protected:
    fs::path backups() const { return sandbox.data_dir() / "backups"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // The entries of the backup directory that belong to its lock, under any name.
    std::vector<std::string> lock_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backups())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".backup.lock")) names.push_back(name);
        }
        return names;
    }

    void expect_whole(const fs::path& file) {
        EXPECT_TRUE(fs::exists(file)) << file;
        EXPECT_NO_THROW(verify_backup_integrity(file)) << file;
    }

    // A backup made by the program, to restore from.
    fs::path made_backup() {
        const auto made = sandbox.run({"--backup"});
        EXPECT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
        return printed_path(made.out, "备份完成: ");
    }

    void stage_restore(const fs::path& backup) {
        std::string error;
        ASSERT_TRUE(write_restore_request(sandbox.data_dir(),
                                          {backup.filename().string(), backup.string(), "admin", "网页向导", "", std::nullopt, ""},
                                          error))
            << error;
    }

    // A holder.json as the previous versions wrote it.
    static void plant_holder(const fs::path& lock, const nlohmann::json& holder, bool marked) {
        fs::create_directories(lock);
        write_file(lock / "holder.json", holder.dump());
        if (marked) write_file(lock / "owner", "");
    }
};

// This test program's id with another start time: a process that has ended, as the
// holder's id and start time tell (an id may be reused).
nlohmann::json ended_holder() { return {{"pid", platform::current_process_id()}, {"start", "1"}}; }

}  // namespace

// The lock of a backup that was killed (its lock file no longer locked, its holder naming
// a process id that means nothing here) and four one-shot backups started together.
TEST_F(BackupLockProcesses, OneShotBackupsRacingForALockWhoseHolderEndedTakeItOverOnce) {
    seed_database(sandbox, "");
    constexpr int kRounds = 50;
    constexpr int kRacers = 4;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path lock = backups() / ".backup.lock";
        fs::create_directories(lock);
        write_file(lock / "holder.json", R"({"file": "app-20200101-000000-manual.db.1-1.partial", "pid": 1, "start": "1"})");
        write_file(lock / "owner", "");
        // Each racer logs into a folder of its own: under Wine, lines that several programs
        // append to one file at the same moment may land on one another.
        std::vector<fs::path> racer_logs;
        std::vector<std::unique_ptr<ServerProcess>> racers;
        for (int i = 0; i < kRacers; ++i) {
            racer_logs.push_back(sandbox.root() / "racer-logs" / std::to_string(round) / std::to_string(i));
            sandbox.env["VANTRI_LOG_DIR"] = racer_logs.back().string();
            racers.push_back(sandbox.start({"--backup"}));
        }
        sandbox.env.erase("VANTRI_LOG_DIR");
        int made = 0;
        for (const auto& racer : racers) {
            const auto ended = racer->wait_exit();
            ASSERT_TRUE(ended.has_value());
            const std::string out = racer->output(Stream::out);
            const std::string err = racer->output(Stream::err);
            if (*ended == ExitStatus::with_code(0)) {
                ++made;
                const fs::path file = printed_path(out, "备份完成: ");
                ASSERT_FALSE(file.empty()) << out;
                expect_whole(file);
            } else {
                EXPECT_EQ(*ended, ExitStatus::with_code(1)) << err;
                EXPECT_TRUE(is_busy_answer(err, backups())) << err;
            }
        }
        EXPECT_GE(made, 1);
        std::string logs;
        for (const fs::path& dir : racer_logs) logs += read_file(dir / "app.log");
        EXPECT_EQ(count_of(logs, kTakeover), 1u) << logs;
        const BackupStatus status = read_backup_status(backups());
        ASSERT_FALSE(status.last_success_file.empty());
        expect_whole(backups() / status.last_success_file);
        EXPECT_THAT(lock_entries(), testing::IsEmpty());
        if (HasFailure()) break;
    }
}

// Threads of a client ask the server for backups without pause, so that one thread's
// backup lets go of the lock while another's refusal reads who holds it: every answer is
// a backup or a refusal as busy, and afterwards the next backup is made.
TEST_F(BackupLockProcesses, AfterManyBackupRequestsAtOnceTheNextBackupIsMade) {
    seed_database(sandbox, "");
    ASSERT_NO_FATAL_FAILURE(serve());
    constexpr int kThreads = 3;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::atomic<int> made{0};
    std::vector<std::thread> threads;
    std::mutex answers_mutex;
    std::vector<std::string> odd_answers;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < until) {
                const HttpReply reply = HttpTestClient(link.port).send_as(session, "POST", "/api/backup");
                if (reply.status == 200) {
                    ++made;
                } else if (!reply.error().starts_with("409 BACKUP_BUSY ") || !is_busy_answer(reply.error(), backups())) {
                    std::lock_guard lock(answers_mutex);
                    odd_answers.push_back(std::to_string(reply.status) + " " + reply.body);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_THAT(odd_answers, testing::IsEmpty());
    EXPECT_GT(made.load(), 0);

    const HttpReply next = call("POST", "/api/backup");
    ASSERT_EQ(next.status, 200) << next.body << log();
    const std::string file = next.json()["file"].get<std::string>();
    expect_whole(backups() / file);
    EXPECT_EQ(read_backup_status(backups()).last_success_file, file);
    EXPECT_THAT(log(), testing::Not(HasSubstr("状态文件损坏")));
    stop();
    EXPECT_THAT(lock_entries(), testing::IsEmpty());
}

// What a kill at any step of a backup, a restore or a takeover leaves in the lock's
// directory, met by the next command of each kind: each takes the lock over at once (the
// restore does not wait for it) and does its work.
TEST_F(BackupLockProcesses, EachCommandTakesOverAtOnceWhatAKillLeftInTheLock) {
    seed_database(sandbox, "");
    const fs::path backup = made_backup();
    ASSERT_FALSE(backup.empty());
    const fs::path lock = backups() / ".backup.lock";
    struct Case {
        std::string left_by;
        std::function<void()> plant;
        std::vector<std::string> args;
        std::string done;
    };
    const std::vector<Case> cases = {
        {"--backup killed after making the directory, before its mark", [&] { fs::create_directories(lock); },
         {"--backup"}, "备份完成: "},
        {"--backup-daily killed after the mark, before holder.json",
         [&] {
             write_file(lock / "owner", "");
             fs::remove(backups() / "backup-status.json");  // so that the daily backup is due
         },
         {"--backup-daily"}, "每日备份完成: "},
        {"--restore killed after removing the mark, before the directory", [&] { fs::create_directories(lock); },
         {"--restore", backup.string()}, "恢复完成: "},
        {"a staged restore's takeover killed by the previous version after the mark went, a reader having kept "
         "holder.json",
         [&] {
             plant_holder(lock, ended_holder(), false);
             stage_restore(backup);
         },
         {"--backup"}, "已按网页向导恢复: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left_by);
        const std::size_t takeovers_before = count_of(log(), kTakeover);
        c.plant();
        const auto ran = sandbox.run(c.args);
        EXPECT_EQ(ran.status, ExitStatus::with_code(0)) << ran.err;
        EXPECT_THAT(ran.out, HasSubstr(c.done));
        EXPECT_EQ(count_of(log(), kTakeover) - takeovers_before, 1u) << log();
        EXPECT_THAT(log(), testing::Not(HasSubstr("进程 0 ")));
        EXPECT_THAT(lock_entries(), testing::IsEmpty());
    }
}

// An older version wrote its backup under the final name and named it in holder.json, in
// a directory without the mark. While its holder runs (its id and start time name a live
// process: this test program) the lock is respected however old; once that process has
// ended the next backup takes the lock over at once and removes the half copy, as the
// older version did.
TEST_F(BackupLockProcesses, AnOlderVersionsLockHoldsWhileItsHolderRunsAndItsHalfCopyGoesOnceItEnded) {
    seed_database(sandbox, "");
    const fs::path lock = backups() / ".backup.lock";
    const std::string half = "app-20250101-010101-manual.db";
    write_file(backups() / half, "the first pages");
    write_file(backups() / (half + "-journal"), "its journal");
    const std::uint32_t me = platform::current_process_id();
    plant_holder(lock, {{"pid", me}, {"start", platform::process_start_time(me)}, {"file", half}}, false);
    age(lock, std::chrono::hours(3));

    const auto refused = sandbox.run({"--backup"});
    EXPECT_EQ(refused.status, ExitStatus::with_code(1));
    EXPECT_TRUE(is_busy_answer(refused.err, backups())) << refused.err;
    EXPECT_TRUE(fs::exists(backups() / half));
    EXPECT_FALSE(fs::exists(lock / "owner")) << "a lock not taken is never touched";

    nlohmann::json holder = ended_holder();
    holder["file"] = half;
    plant_holder(lock, holder, false);
    const auto made = sandbox.run({"--backup"});
    EXPECT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
    EXPECT_FALSE(fs::exists(backups() / half));
    EXPECT_FALSE(fs::exists(backups() / (half + "-journal")));
    EXPECT_THAT(log(), HasSubstr("已删除中断的备份留下的文件：" + (backups() / half).string()));
    EXPECT_THAT(lock_entries(), testing::IsEmpty());
}

// An older version at work holds the lock for as long as its process runs. Every busy
// answer names that process, the file it writes and the lock's path; every daily backup it
// makes skip (the one-shot's and the server's own) is logged and is the health's last
// failure, so that backups stopped for good do not go unnoticed.
TEST_F(BackupLockProcesses, AnOlderVersionsLiveLockIsNamedByEveryBusyAnswerAndEverySkippedDailyBackup) {
    seed_database(sandbox, "");
    const fs::path lock = backups() / ".backup.lock";
    const std::string half = "app-20250101-010101-manual.db";
    const std::uint32_t me = platform::current_process_id();
    plant_holder(lock, {{"pid", me}, {"start", platform::process_start_time(me)}, {"file", half}}, false);
    const std::string holder = "进程 " + std::to_string(me) + "，正在写入 " + half + "；备份锁 " + lock.string();
    const std::string skipped = "跳过每日备份：另一进程正在备份（" + holder + "）";

    const auto manual = sandbox.run({"--backup"});
    EXPECT_EQ(manual.status, ExitStatus::with_code(1));
    EXPECT_THAT(manual.err, HasSubstr("启动失败: 另一个备份任务正在进行（" + holder + "），请稍后重试。\n"));
    const auto daily = sandbox.run({"--backup-daily"});
    EXPECT_EQ(daily.status, ExitStatus::with_code(0));
    EXPECT_THAT(daily.out, HasSubstr("\n跳过每日备份: 另一进程正在备份（" + holder + "）\n"));
    EXPECT_EQ(count_of(log(), "] " + skipped + "\n"), 1u) << log();

    // The server's own daily backup, with the one-shot's note gone.
    fs::remove(backups() / "backup-skipped.json");
    ASSERT_NO_FATAL_FAILURE(serve());
    nlohmann::json health;
    EXPECT_TRUE(eventually([&] {
        health = call("GET", "/api/health").json()["backup"];
        return health["last_failure"] != nullptr;
    })) << health;
    EXPECT_EQ(health["last_failure"]["reason"], skipped);
    EXPECT_EQ(health["due"], true);
    EXPECT_EQ(count_of(log(), "] " + skipped + "\n"), 2u) << log();
    EXPECT_EQ(call("POST", "/api/backup").error(), "409 BACKUP_BUSY 另一个备份任务正在进行（" + holder + "），请稍后重试。");
    stop();
    EXPECT_TRUE(fs::exists(lock / "holder.json")) << "a lock not taken is never touched";
}

// A lock of a shape nobody makes refuses each command with the path and the cause, not as
// busy (the daily backup exits 1, so a scheduled job sees it), and changes nothing.
TEST_F(BackupLockProcesses, ALockOfAnOddShapeRefusesEachCommandNamingThePathAndTheCause) {
    seed_database(sandbox, "");
    const fs::path backup = made_backup();
    ASSERT_FALSE(backup.empty());
    const fs::path lock = backups() / ".backup.lock";
    const fs::path owner = backups() / ".backup.lock.owner";
    std::optional<HeldFile> reader;
    struct Case {
        std::string shape;
        std::function<bool()> plant;  // false: cannot be made here
        std::function<void()> clear;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {".backup.lock a file", [&] { write_file(lock, "x"); return true; }, [&] { fs::remove(lock); }, {"--backup"},
         "备份锁无法使用：" + lock.string() + "：不是目录"},
        {"the owner file a directory", [&] { return fs::create_directories(owner); }, [&] { fs::remove(owner); },
         {"--backup-daily"}, "备份锁无法使用：" + owner.string() + "：是目录，不是文件"},
        {"a dead lock whose holder.json cannot go",
         [&] {
             plant_holder(lock, ended_holder(), true);
             reader.emplace(lock / "holder.json");
             return reader->held();
         },
         [&] {
             reader.reset();
             fs::remove_all(lock);
         },
         {"--restore", backup.string()}, "备份锁无法使用：" + (lock / "holder.json").string() + "：无法清空备份锁目录："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        fs::remove(backups() / "backup-status.json");  // so that the daily backup is due
        if (!c.plant()) {
            std::cout << "skipped: " << c.shape << " cannot be made here\n";
            c.clear();
            continue;
        }
        const auto refused = sandbox.run(c.args);
        EXPECT_EQ(refused.status, ExitStatus::with_code(1));
        EXPECT_THAT(refused.err, HasSubstr(c.message));
        // Never the busy answer of a backup or restore, nor the daily run's skip.
        EXPECT_THAT(refused.err, testing::Not(HasSubstr("另一个备份任务")));
        EXPECT_THAT(refused.err, testing::Not(HasSubstr("另一进程")));
        c.clear();
    }
    const auto made = sandbox.run({"--backup"});
    EXPECT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
}
