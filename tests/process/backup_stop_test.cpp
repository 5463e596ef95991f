// Backups of a large file cut short: a server stopped during its daily backup and a
// command-line backup killed outright. The stop interrupts the copy, whose file goes, and
// records nothing, so the next start backs up; the lock of a process that no longer runs
// is taken over by the next backup, with the file it was writing.
#include "serving.h"

#include "core/text/time_text.h"
#include "maintenance/backup_status.h"
#include "support/eventually.h"
#include "support/large_database.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Long enough for a backup of the large file, however slow the machine.
constexpr std::chrono::minutes kBackupLimit{10};

class BackupStop : public ::testing::Test {
protected:
    fs::path backups() const { return sandbox.data_dir() / "backups"; }
    fs::path lock() const { return backups() / ".backup.lock"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // The names of the backup directory's files that end with `ending`.
    std::vector<std::string> files_ending(std::string_view ending) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(backups(), ec)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(ending)) names.push_back(name);
        }
        return names;
    }

    // The file the lock's holder says it is writing; empty while it names none.
    std::string file_being_written() const {
        try {
            const auto holder = nlohmann::json::parse(read_file(lock() / "holder.json"));
            return holder.value("file", std::string());
        } catch (const std::exception&) {
            return {};
        }
    }

    bool backed_up_today() const { return read_backup_status(backups()).last_success_at.starts_with(today_text()); }

    ServerSandbox sandbox;
};

}  // namespace

TEST_F(BackupStop, AStopDuringTheDailyBackupEndsItLeavesNoFileAndTheNextStartBacksUp) {
    plant_large_database(sandbox);
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    // The daily backup is written under a temporary name, "<final name>.<pid>-<n>.partial".
    ASSERT_TRUE(eventually(
        [&] {
            const std::string file = file_being_written();
            return file.find("-daily.db.") != std::string::npos && file.ends_with(".partial");
        },
        kBackupLimit))
        << log();

    server->send_signal(SIGTERM);
    const auto stopped = server->wait_exit(kBackupLimit);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(*stopped, ExitStatus::with_code(0)) << server->output(Stream::err);
    EXPECT_THAT(files_ending("-daily.db"), testing::IsEmpty());
    EXPECT_THAT(files_ending(".partial"), testing::IsEmpty());
    EXPECT_THAT(files_ending("-journal"), testing::IsEmpty());
    EXPECT_FALSE(fs::exists(lock()));
    const BackupStatus status = read_backup_status(backups());
    EXPECT_EQ(status.last_success_at, "");
    EXPECT_EQ(status.last_failure_at, "") << "a stop is no failure of the backup";
    EXPECT_THAT(log(), HasSubstr("备份已中断（daily）：程序正在停止"));

    server = sandbox.start();
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    EXPECT_TRUE(eventually([&] { return backed_up_today(); }, kBackupLimit)) << log();
    EXPECT_EQ(files_ending("-daily.db").size(), 1u);
    ASSERT_NO_FATAL_FAILURE(expect_clean_stop(*server));
}

TEST_F(BackupStop, TheLockOfAKilledBackupIsTakenOverByTheNextOneWithTheFileItWasWriting) {
    plant_large_database(sandbox);
    auto killed = sandbox.start({"--backup"});
    std::string partial;
    ASSERT_TRUE(eventually([&] { return !(partial = file_being_written()).empty(); }, kBackupLimit))
        << killed->output(Stream::err);
    killed->send_signal(SIGKILL);
    const auto ended = killed->wait_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->signal, SIGKILL);
    ASSERT_TRUE(fs::exists(lock()));

    auto next = sandbox.start({"--backup"});
    const auto backed_up = next->wait_exit(kBackupLimit);
    ASSERT_TRUE(backed_up.has_value());
    EXPECT_EQ(*backed_up, ExitStatus::with_code(0)) << next->output(Stream::err);
    EXPECT_THAT(next->output(Stream::out), HasSubstr("备份完成: "));
    EXPECT_FALSE(fs::exists(backups() / partial)) << "the killed backup's file is left";
    EXPECT_THAT(files_ending(".partial"), testing::IsEmpty());
    EXPECT_THAT(files_ending("-journal"), testing::IsEmpty());
    EXPECT_EQ(files_ending("-manual.db").size(), 1u);
    EXPECT_THAT(log(), HasSubstr("接管备份锁：持有它的进程 " + std::to_string(killed->pid()) + " 已不在运行"));
    EXPECT_FALSE(fs::exists(lock()));
}
