// The status file, the daily-backup names, the daily rule and the retention.
#include "core/text/time_text.h"
#include "maintenance/backup/backup_status.h"
#include "maintenance/backup/retention.h"
#include "support/files.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

#include <regex>

#include <chrono>
#include <set>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

// "app-YYYYMMDD-030000-daily.db" for each day from `first` on, `count` days.
std::vector<std::string> plant_daily(const fs::path& dir, std::chrono::year_month_day first, int count) {
    std::vector<std::string> names;
    // The count runs on sys_days because year_month_day has no day arithmetic; adding a day here
    // crosses month ends and leap days correctly, so 2023-02-28 is followed by 2023-03-01.
    std::chrono::sys_days day = first;
    for (int i = 0; i < count; ++i, day += std::chrono::days(1)) {
        const std::chrono::year_month_day d{day};
        char name[64];
        // The casts are needed because year, month and day are class types, which a variadic call
        // cannot format. A name is 28 characters long, well inside the buffer.
        std::snprintf(name, sizeof name, "app-%04d%02u%02u-030000-daily.db", static_cast<int>(d.year()),
                      static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
        // The files are empty: the retention tests reach their counts from names alone, whereas
        // daily_backup_due also looks at the content.
        write_file(dir / name, "");
        names.push_back(name);
    }
    return names;
}

// Lists one level of the directory by bare name, links and subdirectories included, so a test can
// ask for exact names after a prune.
std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// Gives today's date as it stands in a backup name, by dropping the dashes: "2024-03-15" becomes
// "20240315".
std::string compact_today() {
    std::string t = today_text();
    std::erase(t, '-');
    return t;
}

}  // namespace

TEST(BackupStatusFile, SuccessAndFailureAreKeptSideBySide) {
    TempDir dir;
    // The failure is recorded between two successes, so the checks show both that a later success
    // replaces the earlier one and that it leaves the recorded failure in place.
    record_backup_success(dir.path(), {dir / "app-1.db", 10}, 39);
    record_failure_status(dir.path(), "磁盘满了");
    record_backup_success(dir.path(), {dir / "app-2.db", 20}, 39);
    const BackupStatus s = read_backup_status(dir.path());
    // The success was recorded with a full path, but the status gives back the bare file name.
    EXPECT_EQ(s.last_success_file, "app-2.db");
    EXPECT_EQ(s.last_success_bytes, 20u);
    EXPECT_EQ(s.last_failure_reason, "磁盘满了");
    EXPECT_FALSE(s.last_failure_at.empty());
    EXPECT_EQ(s.schema_version, 39);

    const std::string text = read_file(dir / "backup-status.json");
    EXPECT_THAT(text, testing::HasSubstr("\"reason\": \"磁盘满了\""));
    // regex_match must cover the whole text, so this pins the layout: members in alphabetical
    // order, two-space indents, a final newline and nothing extra. The times differ from run to
    // run and are matched as any non-empty text.
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\{\n  "last_failure": \{\n    "at": "[^"]+",\n    "reason": ".+"\n  \},\n)"
                                            R"(  "last_success": \{\n    "at": "[^"]+",\n    "bytes": 20,\n    "file": "app-2.db"\n  \},\n)"
                                            R"(  "schema_version": 39,\n  "updated_at": "[^"]+"\n\}\n)"))) << text;
    // Three status writes must leave no temporary file behind in the backup directory.
    for (const auto& entry : fs::directory_iterator(dir.path())) EXPECT_NE(entry.path().extension(), ".tmp");
}

TEST(BackupStatusFile, ReadsTheFlatFormAndStopsAtAWronglyTypedMember) {
    TempDir dir;
    // In the flat form last_result decides which side last_at belongs to: "ok" fills the success
    // and cuts last_path down to its file name, "failed" fills the failure time. In the third case
    // the number in "at" ends the reading, so neither the file beside it nor the well-formed
    // failure after it is taken. Text that is not JSON gives an empty status and no exception.
    const struct {
        const char* text;
        const char* success_at;
        const char* file;
        std::uint64_t bytes;
        const char* failure_at;
    } cases[] = {
        {R"({"last_result": "ok", "last_at": "2024-01-02 03:04:05", "last_path": "/x/y/app-1.db", "last_bytes": 10})",
         "2024-01-02 03:04:05", "app-1.db", 10, ""},
        {R"({"last_result": "failed", "last_at": "2024-01-02 03:04:05", "last_message": "m"})", "", "", 0,
         "2024-01-02 03:04:05"},
        {R"({"last_success": {"at": 5, "file": "a.db"}, "last_failure": {"at": "t", "reason": "r"}})", "", "", 0, ""},
        {"not json", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        write_file(dir / "backup-status.json", c.text);
        const BackupStatus s = read_backup_status(dir.path());
        EXPECT_EQ(s.last_success_at, c.success_at);
        EXPECT_EQ(s.last_success_file, c.file);
        EXPECT_EQ(s.last_success_bytes, c.bytes);
        EXPECT_EQ(s.last_failure_at, c.failure_at);
    }
    // A directory that does not exist reads as an empty status too, so callers need not create it
    // first.
    EXPECT_TRUE(read_backup_status(dir / "missing").last_success_at.empty());
}

TEST(DailyBackupName, RecognisesOnlyDailyBackups) {
    // The accepted form is lower-case "app-", eight digits, six digits and "-daily", then
    // optionally a counter from 1 without leading zeros, as unique_backup_path appends it.
    // Anything else after "-daily" makes the name somebody's own, and the retention then leaves
    // the file alone.
    const struct {
        const char* name;
        bool daily;
    } cases[] = {
        {"app-20240315-030000-daily.db", true},   {"app-20240315-030000-daily-1.db", true},
        {"app-20240315-030000-daily-27.db", true},
        {"app-20240315-030000-dailyx.db", false}, {"app-20240315-030000-manual.db", false},
        {"app-20240315-030000-daily-keep-forever.db", false}, {"app-20240315-030000-daily-before-upgrade.db", false},
        {"app-20240315-030000-daily-.db", false},  {"app-20240315-030000-daily-0.db", false},
        {"app-20240315-030000-daily-01.db", false}, {"app-20240315-030000-daily-2b.db", false},
        {"app-20240315-030000-daily-1-1.db", false},
        {"app-2024031-030000-daily.db", false},   {"APP-20240315-030000-daily.db", false},
        {"app-20240315-030000-pre-v30.db", false}, {"pre-restore-20240315-030000.db", false},
    };
    for (const auto& c : cases) {
        std::string stamp, month;
        EXPECT_EQ(parse_daily_backup_name(c.name, stamp, month), c.daily) << c.name;
        // The stamp leaves the counter out, so "-daily-27" gives the same stamp as "-daily", and
        // the month is its first six digits. For refused names the two outputs are not checked.
        if (c.daily) {
            EXPECT_EQ(stamp, "20240315-030000");
            EXPECT_EQ(month, "202403");
        }
    }
}

TEST(Retention, KeepsThirtyByCountAndTheNewestOfEveryMonth) {
    using namespace std::chrono;
    {
        TempDir dir;
        // Forty days from 19 February end on 30 March. The newest thirty are 1 to 30 March, and 28
        // February stays as the newest of its month: 31 kept, 9 deleted (19 to 27 February). The
        // pair is kept first, deleted second.
        plant_daily(dir.path(), 2023y / February / 19, 40);
        EXPECT_EQ(prune_daily_backups(dir.path(), 30), std::make_pair(std::uint64_t{31}, std::uint64_t{9}));
        const auto left = files_in(dir.path());
        EXPECT_TRUE(left.contains("app-20230228-030000-daily.db"));
        EXPECT_TRUE(left.contains("app-20230301-030000-daily.db"));
        EXPECT_FALSE(left.contains("app-20230227-030000-daily.db"));
    }
    {
        TempDir dir;
        // 2024 has 366 days. The newest thirty are 2 to 31 December, and the last days of January
        // to November add eleven: 41 kept, 325 deleted. 1 December goes, since its month is
        // already represented by the 31st.
        plant_daily(dir.path(), 2024y / January / 1, 366);
        EXPECT_EQ(prune_daily_backups(dir.path(), 30), std::make_pair(std::uint64_t{41}, std::uint64_t{325}));
        const auto left = files_in(dir.path());
        for (const char* kept : {"app-20240131-030000-daily.db", "app-20240229-030000-daily.db",
                                 "app-20241130-030000-daily.db", "app-20241202-030000-daily.db"}) {
            EXPECT_TRUE(left.contains(kept)) << kept;
        }
        EXPECT_FALSE(left.contains("app-20241201-030000-daily.db"));
    }
}

// Daily backups stamped after today (made while the clock ran ahead) are kept and take
// none of the thirty places nor a month's: the retention of the others goes on as if they
// were not there. A backup just made is kept whatever its stamp.
TEST(Retention, DailyBackupsStampedInTheFutureAreKeptAndCountForNothing) {
    using namespace std::chrono;
    // The clock's date here is UTC, while the local date can be one day ahead of it. Two days on
    // is therefore after today in every time zone.
    const year_month_day after_tomorrow{floor<days>(system_clock::now()) + days(2)};
    {
        TempDir dir;
        const std::vector<std::string> future = plant_daily(dir.path(), after_tomorrow, 40);
        plant_daily(dir.path(), 2023y / February / 19, 40);
        // The forty future files are all kept on top of the 31 that the February and March files
        // keep by themselves, which makes 71; the 9 deleted are the same as without them.
        EXPECT_EQ(prune_daily_backups(dir.path(), 30), std::make_pair(std::uint64_t{71}, std::uint64_t{9}));
        const auto left = files_in(dir.path());
        for (const std::string& name : future) EXPECT_TRUE(left.contains(name)) << name;
        EXPECT_TRUE(left.contains("app-20230301-030000-daily.db"));
        EXPECT_TRUE(left.contains("app-20230228-030000-daily.db"));
        EXPECT_FALSE(left.contains("app-20230227-030000-daily.db"));
    }
    {
        TempDir dir;
        plant_daily(dir.path(), 2023y / February / 19, 40);
        // 20 February is among the nine files the rule would delete. Passed as the backup just
        // made, it is kept in addition to the usual 31, so 32 stay and 8 go.
        const fs::path made = dir / "app-20230220-030000-daily.db";
        EXPECT_EQ(prune_daily_backups(dir.path(), 30, made), std::make_pair(std::uint64_t{32}, std::uint64_t{8}));
        EXPECT_TRUE(fs::exists(made));
    }
}

TEST(Retention, NeverDeletesOtherBackups) {
    using namespace std::chrono;
    TempDir dir;
    // Forty days from 1 January 2020 end on 9 February. The newest thirty start at 11 January and
    // already include 31 January, so the month rule adds nothing and exactly ten are deleted. The
    // next two tests plant the same days.
    plant_daily(dir.path(), 2020y / January / 1, 40);
    // These are stamped twenty years before the planted dailies, so it is their kind and not a
    // recent date that keeps them.
    const std::vector<std::string> others = {"app-20000101-000000-manual.db", "app-20000101-000000-pre-v30.db",
                                             "app-20000101-000000-pre-import-item.db",
                                             "app-20000101-000000-pre-opening-fund.db",
                                             "pre-restore-20000101-000000.db"};
    for (const auto& name : others) write_file(dir / name, "");
    EXPECT_EQ(prune_daily_backups(dir.path(), 30).second, 10u);
    const auto left = files_in(dir.path());
    for (const auto& name : others) EXPECT_TRUE(left.contains(name)) << name;
    // Pruning a directory that does not exist is no error; it reports nothing kept and nothing
    // deleted.
    EXPECT_EQ(prune_daily_backups(dir / "missing", 30), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));
}

// A copy the user named like a daily backup ("…-daily-keep-forever.db") is the user's: the
// retention neither deletes it, however old, nor lets it take one of the thirty places, and
// one of today does not make today's backup done.
TEST(Retention, CopiesTheUserNamedAfterADailyBackupAreNeitherPrunedNorCounted) {
    using namespace std::chrono;
    TempDir dir;
    plant_daily(dir.path(), 2020y / January / 1, 40);
    // The stamps lie on both sides of the planted days: an old copy must not be deleted, and a
    // newer one must not push a real daily out of the thirty. The last name fails on its counter,
    // as 0 is not one.
    const std::vector<std::string> mine = {"app-20191201-000000-daily-keep-forever.db",
                                           "app-20251201-000000-daily-keep-forever.db",
                                           "app-20251201-000000-daily-before-upgrade.db",
                                           "app-20200101-000000-daily-0.db"};
    for (const auto& name : mine) write_file(dir / name, "");
    EXPECT_EQ(prune_daily_backups(dir.path(), 30), std::make_pair(std::uint64_t{30}, std::uint64_t{10}));
    const auto left = files_in(dir.path());
    for (const auto& name : mine) EXPECT_TRUE(left.contains(name)) << name;
    // 11 January is the oldest of the thirty. Had a newer copy been counted, this file would have
    // lost its place.
    EXPECT_TRUE(left.contains("app-20200111-030000-daily.db"));
    EXPECT_FALSE(left.contains("app-20200110-030000-daily.db"));

    TempDir today;
    // This is a sound database stamped today, so its name is the sole reason it does not count as
    // today's backup.
    make_sqlite(today / ("app-" + compact_today() + "-010203-daily-mine.db"), "CREATE TABLE t (x);");
    EXPECT_TRUE(daily_backup_due(today.path()));
}

// A symbolic link the user made with a daily backup's name is the user's: the retention
// neither removes it nor counts it, and leaves the file it points at alone.
TEST(Retention, SymbolicLinksNamedLikeDailyBackupsAreNeitherPrunedNorCounted) {
    using namespace std::chrono;
    TempDir dir;
    TempDir elsewhere;
    plant_daily(dir.path(), 2020y / January / 1, 40);
    make_sqlite(elsewhere / "kept.db", "CREATE TABLE t (x);");
    // One link is older than the planted files, one is dated 2030 and one today. The second points
    // at the daily of 1 January 2020, which the prune deletes, so that link is left dangling.
    const std::vector<std::pair<std::string, fs::path>> links = {
        {"app-20191201-000000-daily.db", elsewhere / "kept.db"},
        {"app-20300101-000000-daily.db", dir / "app-20200101-030000-daily.db"},
        {"app-" + compact_today() + "-000000-daily.db", elsewhere / "kept.db"},
    };
    for (const auto& [name, target] : links) {
        std::error_code ec;
        fs::create_symlink(target, dir / name, ec);
        // Some systems refuse to create links, Windows without the needed privilege for one; the
        // test is then skipped, not failed.
        if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    }
    EXPECT_EQ(prune_daily_backups(dir.path(), 30), std::make_pair(std::uint64_t{30}, std::uint64_t{10}));
    // is_symlink looks at the link itself. fs::exists would follow it and report the dangling one
    // as missing.
    for (const auto& [name, target] : links) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    EXPECT_TRUE(fs::exists(elsewhere / "kept.db"));
    // Today's link leads to a sound database, and still a daily is due.
    EXPECT_TRUE(daily_backup_due(dir.path()));
}

TEST(DailyRule, ADailyIsDueUntilABackupOfTodayIsRecordedOrFound) {
    TempDir dir;
    EXPECT_TRUE(daily_backup_due(dir / "missing"));
    EXPECT_TRUE(daily_backup_due(dir.path()));
    // A daily of another day does not settle today.
    write_file(dir / "app-20000101-030000-daily.db", "");
    EXPECT_TRUE(daily_backup_due(dir.path()));

    // A manual backup today counts.
    record_backup_success(dir.path(), {dir / "app-x-manual.db", 1}, 39);
    // The recorded file was never written and its name holds no date, so the entry in the status
    // file alone settles the day.
    EXPECT_FALSE(daily_backup_due(dir.path()));

    // So does a whole daily file of today without any status file; a copy of today cut
    // short does not.
    TempDir other;
    const fs::path today = other / ("app-" + compact_today() + "-010203-daily.db");
    // The name is right but the content is no database, so the name alone must not count.
    write_file(today, std::string(116, 'x'));
    EXPECT_TRUE(daily_backup_due(other.path()));
    // The unusable file is removed first so that the database is built from nothing under the same
    // name.
    fs::remove(today);
    make_sqlite(today, "CREATE TABLE t (x);");
    EXPECT_FALSE(daily_backup_due(other.path()));
}

TEST(BackupSummary, CountsEveryDbFileButNoDirectoryOrTemporaryFile) {
    TempDir dir;
    write_file(dir / "notes.db", "");
    write_file(dir / "app-1-manual.db", "");
    write_file(dir / "app-x.db.tmp", "");
    fs::create_directory(dir / "old.db");
    // The extension decides, not the backup naming: "notes.db" counts, "app-x.db.tmp" ends in
    // ".tmp" and "old.db" is a directory.
    EXPECT_EQ(backup_summary(dir.path()).file_count, 2u);
    EXPECT_EQ(backup_summary(dir / "missing").file_count, 0u);
}
