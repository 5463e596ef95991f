// The checks that open a connection of their own on the live database or a backup file,
// run while another connection holds the file locked for a moment (as a program opening
// or closing the same file does): each waits for the lock and then gives its answer,
// instead of failing with "database is locked".
#include "core/db/migrate.h"
#include "core/db/structure_check.h"
#include "maintenance/backup/backup_check.h"
#include "maintenance/backup/backup_file.h"
#include "support/held_database_lock.h"
#include "support/migrated_db.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(BusyDatabase, ChecksOnConnectionsOfTheirOwnWaitForAFileHeldLockedAndSucceed) {
    MigratedDb mdb;
    const fs::path dir = mdb.path().parent_path() / "backups";
    const fs::path backup = backup_database(mdb.db(), dir, "manual").path;
    struct Case {
        const char* name;
        std::function<std::string()> run;
        std::string answer;
    };
    const Case cases[] = {
        {"structure check", [&] { return std::string(check_database_structure(mdb.db()) ? "sound" : "damaged"); },
         "sound"},
        {"backup check",
         [&] {
             verify_backup_integrity(backup);
             return std::string("whole");
         },
         "whole"},
        {"backup schema", [&] { return std::to_string(backup_schema_version(backup)); },
         std::to_string(latest_schema_version())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldDatabaseLock held;
        auto answer = std::async(std::launch::async, [&] {
            std::string text;
            try {
                text = c.run();
            } catch (const std::exception& e) {
                text = std::string("failed: ") + e.what();
            }
            held.release();
            return text;
        });
        EXPECT_TRUE(held.wait_for_a_waiter(std::chrono::seconds(60))) << "it did not wait for the lock";
        held.release();
        EXPECT_EQ(answer.get(), c.answer);
    }
}
