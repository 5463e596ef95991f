// What a start that carries out a staged restore prints for the desktop window, which
// reads it to wait for the restore: the begin line naming the backup, the copy's progress
// rising to 100 %, the safety copy's step, the outcome, then the access link. A copy that
// does not move is told by the process tests of a restore cut short.
#include "serving.h"

#include "core/startup_restore_lines.h"
#include "core/text/time_text.h"
#include "maintenance/backup/backup_lock.h"
#include "maintenance/restore/restore_request.h"
#include "support/large_database.h"
#include "startup_step_watch.h"

#include <gmock/gmock.h>

#include <optional>
#include <regex>
#include <sstream>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(StartupRestoreLines, AStagedRestoreIsToldFromItsBeginThroughItsProgressToItsOutcomeBeforeTheLink) {
    ServerSandbox sandbox;
    const fs::path backups = sandbox.data_dir() / "backups";
    const std::string name = "app-20250101-000000-manual.db";
    fs::create_directories(backups);
    // Copied in over several steps.
    fs::copy_file(large_database_of(16), backups / name);
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(),
                                      {name, (backups / name).string(), "admin", "网页向导", now_text(), std::nullopt, ""},
                                      error))
        << error;
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    const std::string out = server->output(Stream::out);
    expect_clean_stop(*server);

    std::vector<std::string> told;
    std::vector<int> percents;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(kRestoreProgressLine)) {
            percents.push_back(std::stoi(line.substr(kRestoreProgressLine.size())));
            EXPECT_TRUE(line.ends_with("%")) << line;
            if (told.empty() || told.back() != "progress") told.push_back("progress");
        } else if (line.starts_with(kRestoreBeginLine)) {
            EXPECT_EQ(line, std::string(kRestoreBeginLine) + name);
            told.push_back("begin");
        } else if (line.starts_with(kRestoreDoneLine)) {
            told.push_back("done");
        } else if (line.starts_with("访问地址: ")) {
            told.push_back("link");
        }
    }
    EXPECT_EQ(told, (std::vector<std::string>{"begin", "progress", "done", "link"})) << out;
    ASSERT_GE(percents.size(), 2u) << out;
    // Rising; a percent is told again only after a quiet second of the copy.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << out;
    EXPECT_NE(percents.front(), percents.back()) << out;
    EXPECT_EQ(percents.back(), 100);
}

TEST(StartupRestoreLines, WhatARestoreDoesAfterItsCopyIsToldAsTheSafetyCopysStepThenTheJournalCarryFollows) {
    ServerSandbox sandbox;
    const fs::path backups = sandbox.data_dir() / "backups";
    const std::string name = "app-20250101-000000-manual.db";
    fs::create_directories(backups);
    fs::copy_file(large_database_of(16), backups / name);
    // The database it replaces is large: its safety copy and that copy's check take a while.
    fs::copy_file(large_database_of(128), sandbox.data_dir() / "app.db");
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(),
                                      {name, (backups / name).string(), "admin", "网页向导", now_text(), std::nullopt, ""},
                                      error))
        << error;
    auto server = sandbox.start();
    std::vector<TimedLine> lines;
    std::string out;
    ASSERT_NO_FATAL_FAILURE(read_start_to_link(*server, lines, out));

    const std::vector<ToldStep> steps = told_steps(lines);
    const std::vector<std::string> words = step_words_rising_to_100(steps);
    EXPECT_EQ(words, (std::vector<std::string>{std::string(kStepRestoreSafetyCopy), std::string(kStepJournalCarry)}))
        << out;
    ASSERT_FALSE(steps.empty());
    EXPECT_THAT(steps[0].percents, testing::Contains(testing::AllOf(testing::Gt(0), testing::Lt(100)))) << out;
    // The step begins once the copy is in and ends before the outcome.
    EXPECT_TRUE(std::regex_search(out, std::regex(std::string(kRestoreProgressLine) + "100%\n" +
                                                  std::string(kStartupStepLine) + std::string(kStepRestoreSafetyCopy) +
                                                  "\n((" + std::string(kStartupStepProgressLine) + "|" +
                                                  std::string(kStartupStepStalledLine) + ")\\d+%\n)*" +
                                                  std::string(kRestoreDoneLine))))
        << out;
}

TEST(StartupRestoreLines, ARestoreThatWaitsForAnotherProgramsBackupSaysSoEverySecondWhileNothingMoves) {
    ServerSandbox sandbox;
    const fs::path backups = sandbox.data_dir() / "backups";
    const std::string name = "app-20250101-000000-manual.db";
    fs::create_directories(backups);
    fs::copy_file(large_database_of(16), backups / name);
    fs::copy_file(large_database_of(16), sandbox.data_dir() / "app.db");
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(),
                                      {name, (backups / name).string(), "admin", "网页向导", now_text(), std::nullopt, ""},
                                      error))
        << error;
    // Another program's backup holds the backups folder: the restore waits for it before
    // its safety copy, longer than the window's quiet limit.
    std::optional<BackupLock> other_backup(std::in_place, backups);
    ASSERT_TRUE(other_backup->acquired());
    auto server = sandbox.start();
    const auto let_go_after_repeats = [&](const std::vector<TimedLine>& lines) {
        const auto step = std::ranges::find_if(lines, [](const TimedLine& line) {
            return line.text == std::string(kStartupStepLine) + std::string(kStepRestoreSafetyCopy);
        });
        if (step != lines.end() && lines.end() - step > kStartupStepQuietLimitSeconds + 2) other_backup.reset();
    };
    std::vector<TimedLine> lines;
    std::string out;
    ASSERT_NO_FATAL_FAILURE(read_start_to_link(*server, lines, out, let_go_after_repeats));
    EXPECT_FALSE(other_backup.has_value()) << out;
    const std::vector<ToldStep> steps = told_steps(lines);
    ASSERT_FALSE(steps.empty()) << out;
    EXPECT_EQ(steps[0].words, kStepRestoreSafetyCopy);
    expect_rising_to_100(steps[0]);
    EXPECT_THAT(out, testing::HasSubstr(std::string(kRestoreDoneLine) + name));
}

TEST(StartupRestoreLines, AStartWithNothingStagedTellsNoRestore) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    expect_clean_stop(*server);
    EXPECT_THAT(server->output(Stream::out), testing::Not(testing::HasSubstr("网页向导恢复")));
}
