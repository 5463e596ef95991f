// What a start that migrates a large database prints for the desktop window while it works
// (the structure check it waits for, the backup before the migration, the migration), and
// what starts killed in the middle of that backup leave in the backups folder.
#include "serving.h"
#include "startup_step_watch.h"

#include "core/db/db.h"
#include "core/db/migrate.h"
#include "maintenance/backup/backup_status.h"
#include "support/eventually.h"
#include "support/large_database.h"
#include "support/migrate_up_to.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <mutex>
#include <regex>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

constexpr int kOldSchemaVersion = 30;
// Large enough that the backup before the migration lasts a while and is met in the
// middle; small enough to be made and copied quickly.
constexpr int kOldDatabaseMiB = 192;

// A database of schema v30 with about kOldDatabaseMiB MiB of rows, made once; to be copied.
fs::path old_large_database() {
    static std::mutex made_mutex;
    static TempDir made_in;
    const fs::path made = made_in / "old-large.db";
    const std::lock_guard lock(made_mutex);
    if (!fs::exists(made)) {
        {
            Db db(made, 1);
            migrate_up_to(db, kOldSchemaVersion);
        }
        add_filler(made, kOldDatabaseMiB);
    }
    return made;
}

class StartupStepLines : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(backups());
        fs::copy_file(old_large_database(), sandbox.data_dir() / "app.db");
        // A backup of today on record: the server's daily backup stays out of the way.
        record_backup_success(backups(), {backups() / "app-20250101-000000-manual.db", 1}, latest_schema_version());
    }
    fs::path backups() const { return sandbox.data_dir() / "backups"; }

    // The names in the backups folder that match the pattern.
    std::vector<std::string> backups_named(const std::regex& pattern) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(backups())) {
            if (const std::string name = entry.path().filename().string(); std::regex_match(name, pattern)) {
                names.push_back(name);
            }
        }
        return names;
    }
    std::vector<std::string> unfinished() const { return backups_named(std::regex(R"(.*\.partial.*)")); }
    std::vector<std::string> pre_migration_backups() const {
        return backups_named(std::regex(R"(app-\d{8}-\d{6}-pre-v30(-\d+)?\.db)"));
    }

    ServerSandbox sandbox;
};

TEST_F(StartupStepLines, AStartThatMigratesALargeDatabaseTellsEachStepRisingTo100WithNoLongSilence) {
    auto server = sandbox.start();
    std::vector<TimedLine> lines;
    std::string out;
    ASSERT_NO_FATAL_FAILURE(read_start_to_link(*server, lines, out));

    const std::vector<ToldStep> steps = told_steps(lines);
    const std::vector<std::string> words = step_words_rising_to_100(steps);
    EXPECT_EQ(words, (std::vector<std::string>{std::string(kStepStructureCheck), std::string(kStepPreMigrationBackup),
                                               std::string(kStepMigration)}))
        << out;
    // The backup tells how far it has gone, not only its end.
    ASSERT_EQ(steps.size(), 3u) << out;
    EXPECT_THAT(steps[1].percents, testing::Contains(testing::AllOf(testing::Gt(0), testing::Lt(100)))) << out;
    // Its file is named once it is whole, after its step, before the migration's.
    EXPECT_TRUE(std::regex_search(out, std::regex("启动步骤进度: 100%\n迁移前备份: [^\n]*pre-v30\\.db\n启动步骤: " +
                                                  std::string(kStepMigration) + "\n")))
        << out;
    EXPECT_THAT(out, testing::HasSubstr("数据库结构版本: v" + std::to_string(latest_schema_version()) + "\n"));
}

TEST_F(StartupStepLines, StartsKilledDuringTheBackupBeforeAMigrationLeaveOneUnfinishedCopyAtMostAndTheStartThatFinishesNone) {
    // A finished backup and a file a tool left are the user's, whatever the starts remove.
    write_file(backups() / "app-20250101-000000-manual.db", "kept");
    write_file(backups() / "notes.db.4711-3.partial", "kept");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        const std::vector<std::string> before = unfinished();
        auto server = sandbox.start();
        // Killed once its own backup has begun.
        ASSERT_TRUE(eventually([&] {
            return std::ranges::any_of(unfinished(), [&](const std::string& name) {
                return name.starts_with("app-") && std::ranges::find(before, name) == before.end();
            });
        })) << server->output(Stream::out) << server->output(Stream::err);
        server->send_signal(SIGKILL);
        ASSERT_TRUE(server->wait_exit().has_value());
        // The unfinished copy of this start only: what earlier starts left went before it began.
        EXPECT_THAT(unfinished(), testing::SizeIs(2));
        EXPECT_THAT(unfinished(), testing::Contains("notes.db.4711-3.partial"));
        EXPECT_THAT(backups_named(std::regex(R"(app-\d{8}-\d{6}-pre-v30\.db\.\d+-\d+\.partial)")), testing::SizeIs(1));
        EXPECT_THAT(pre_migration_backups(), testing::IsEmpty());
    }
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    expect_clean_stop(*server);
    EXPECT_EQ(pre_migration_backups().size(), 1u);
    EXPECT_THAT(unfinished(), testing::ElementsAre("notes.db.4711-3.partial"));
    EXPECT_EQ(read_file(backups() / "app-20250101-000000-manual.db"), "kept");
}

}  // namespace
