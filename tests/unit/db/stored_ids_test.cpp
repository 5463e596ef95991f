/*
 * Checks that continue_ids_after_stored returns the largest id stored under an integer primary key
 * and moves generate_id past it. Each test plants rows in a migrated database, calls the function
 * and then compares its result with newly generated ids. The generator's state outlives each
 * database, so ids are compared with one another and not with fixed numbers.
 */
#include "core/db/stored_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "core/id.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

namespace vantri {
namespace {

using test::MigratedDb;

// Ids 50 ms ahead of the clock stand for ids made before the clock was set back.
std::int64_t id_ahead_of_the_clock() { return generate_id() + (50LL << 12); }

TEST(ContinueIdsAfterStored, NewIdsFollowTheLargestIdOfAnyTableKeyedByAnIntegerId) {
    struct Case {
        const char* what;
        std::string plant;  // {id} stands for the id ahead of the clock
    };
    const Case cases[] = {
        {"a category", "INSERT INTO item_category (id, parent_id, name, path, created_at, updated_at) "
                       "VALUES ({id}, 0, '分类', '/分类', '2025-03-07 10:00:00', '2025-03-07 10:00:00');"},
        {"a table of its own", "CREATE TABLE later_rows (id INTEGER PRIMARY KEY, note TEXT);"
                               "INSERT INTO later_rows VALUES ({id}, 'x');"},
    };
    // A new database per case keeps the first planted id out of the second result. The id is taken
    // anew too, since the generator has moved on by then.
    for (const Case& c : cases) {
        MigratedDb migrated;
        const std::int64_t ahead = id_ahead_of_the_clock();
        std::string sql = c.plant;
        sql.replace(sql.find("{id}"), 4, std::to_string(ahead));
        test::sql_write(migrated.db(), sql);
        EXPECT_EQ(continue_ids_after_stored(migrated.db()), ahead) << c.what;
        // Without the call, the next id would come from the clock, still about 50 ms behind the
        // planted one.
        EXPECT_GT(generate_id(), ahead) << c.what;
    }
}

// The loose id is the largest 64-bit value, so counting it would leave no room for a later id. The
// text key shows that a primary key named id is not enough: it must be an integer.
TEST(ContinueIdsAfterStored, IgnoresIdsThatAreNoIntegerKey) {
    MigratedDb migrated;
    test::sql_write(migrated.db(), R"SQL(
CREATE TABLE text_keys (id TEXT PRIMARY KEY);
INSERT INTO text_keys VALUES ('zzz');
CREATE TABLE loose_ids (id INTEGER, name TEXT);
INSERT INTO loose_ids VALUES (9223372036854775807, 'not a key');)SQL");
    const std::int64_t stored = continue_ids_after_stored(migrated.db());
    EXPECT_LT(stored, generate_id());
    EXPECT_NE(stored, 9223372036854775807);
}

}  // namespace
}  // namespace vantri
