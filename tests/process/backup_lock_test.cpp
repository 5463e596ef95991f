// The backup lock between processes and threads of the real program: one-shot backups
// racing for the lock of a holder that ended, and a server asked for many backups at once.
// Whatever the race, one of them takes a lock over, every backup reported as made exists
// and is whole, and the lock is free again afterwards.
#include "serving.h"

#include "maintenance/backup_check.h"
#include "maintenance/backup_status.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBusy = "另一个备份任务正在进行，请稍后重试。";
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
};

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
        const std::size_t takeovers_before = count_of(log(), kTakeover);

        std::vector<std::unique_ptr<ServerProcess>> racers;
        for (int i = 0; i < kRacers; ++i) racers.push_back(sandbox.start({"--backup"}));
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
                EXPECT_THAT(err, HasSubstr(std::string(kBusy)));
            }
        }
        EXPECT_GE(made, 1);
        EXPECT_EQ(count_of(log(), kTakeover) - takeovers_before, 1u) << log();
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
                } else if (reply.error() != "409 BACKUP_BUSY " + std::string(kBusy)) {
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
