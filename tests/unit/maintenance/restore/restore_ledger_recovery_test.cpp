// The restore ledger made again when the start finds it damaged: the restores and the
// journals they owe are found again from the audit rows in the database and in the safety
// copies before it (a failed restore read past), the confirmation a wizard restore carried
// out from its safety copy's journal; the damaged file is set aside, a sound one left alone,
// and one that can be neither set aside nor replaced ends the start.
#include "maintenance/restore/restore_ledger_recovery.h"

#include "core/app_error.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "core/text/path_text.h"
#include "maintenance/backup/backup_runs.h"
#include "maintenance/env.h"
#include "maintenance/restore/restore.h"
#include "support/files.h"
#include "support/held_file.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <gmock/gmock.h>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

namespace {

// A confirmation the wizard staged of `backup` under the page's id `id`, as the journal keeps it.
std::string staged_confirmation(const std::string& id, const std::string& backup) {
    return "INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at) VALUES ('" +
           id + "', 1, 'd-" + id + "', 'POST', '/api/restore/apply', 200, '{\"state\":\"restarting\",\"file\":\"" + backup +
           "\"}', '2026-01-02 03:04:05');";
}

}  // namespace

TEST(RestoreLedgerRecovery, TheRestoresAndTheJournalsTheyOweAreFoundAgainFromTheAuditRowsAndSafetyCopies) {
    TempDir data;
    const fs::path database = data.path() / "app.db";
    const fs::path backups = data.path() / "backups";
    fs::path backup;
    {
        Db db(database, 1);
        migrate(db);
        backup = run_manual_backup(db, data.path(), backups).path;
        const std::string name = path_to_utf8(backup.filename());
        sql_write(db, staged_confirmation("page-0", "other.db") + staged_confirmation("page-1", name));
    }
    // The wizard's restore, one by hand, then one that fails before anything changes.
    const RestoreOutcome wizard = restore_database(backup, database, "admin", "网页向导", backups, system_env());
    const RestoreOutcome by_hand = restore_database(backup, database, "cli", "命令行", backups, system_env());
    EXPECT_THROW(restore_database(data.path() / "gone.db", database, "cli", "命令行", backups, system_env()), AppError);

    const RestoreLedger ledger = rebuild_restore_ledger(database, backups);
    ASSERT_EQ(ledger.restores.size(), 3u);
    const CarriedOutRestore& first = ledger.restores[0];
    EXPECT_EQ(first.client_request_id, "page-1") << "the newest confirmation of that backup in its safety copy";
    EXPECT_EQ(first.backup, path_to_utf8(backup.filename()));
    EXPECT_TRUE(first.ok);
    EXPECT_EQ(first.origin, "网页向导");
    EXPECT_EQ(first.safety_backup, path_to_utf8(wizard.safety_backup.filename()));
    EXPECT_FALSE(first.restored_at.empty());
    EXPECT_EQ(ledger.restores[1].client_request_id, "");
    EXPECT_EQ(ledger.restores[1].origin, "命令行");
    EXPECT_EQ(ledger.restores[1].safety_backup, path_to_utf8(by_hand.safety_backup.filename()));
    EXPECT_FALSE(ledger.restores[2].ok);
    EXPECT_EQ(ledger.restores[2].backup, "gone.db");
    EXPECT_EQ(ledger.restores[2].safety_backup, "");
    EXPECT_FALSE(ledger.restores[2].error_message.empty());

    ASSERT_EQ(ledger.carries.size(), 2u) << "oldest first";
    EXPECT_EQ(ledger.carries[0].replaced, path_to_utf8(wizard.safety_backup));
    EXPECT_EQ(ledger.carries[1].replaced, path_to_utf8(by_hand.safety_backup));
    EXPECT_EQ(ledger.carries[1].backup, path_to_utf8(backup.filename()));

    // A sound ledger is left as it is; a damaged one is set aside and written anew.
    std::string error;
    RestoreLedger sound;
    sound.restores.push_back(ledger.restores[2]);
    ASSERT_TRUE(write_restore_ledger(data.path(), sound, error)) << error;
    recover_damaged_restore_ledger(data.path(), database, backups);
    EXPECT_EQ(read_restore_ledger(data.path()).restores.size(), 1u);
    write_file(restore_ledger_path(data.path()), R"({"restores": [)");
    recover_damaged_restore_ledger(data.path(), database, backups);
    const RestoreLedger recovered = read_restore_ledger(data.path());
    EXPECT_EQ(recovered.restores.size(), 3u);
    EXPECT_EQ(recovered.carries.size(), 2u);
    std::size_t aside = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(data.path())) {
        if (e.path().filename().string().starts_with(".restore-ledger.json.damaged-")) ++aside;
    }
    EXPECT_EQ(aside, 1u);
}

// A look at a damaged ledger (a route's, a command's that does not hold the data folder)
// makes it again without writing, and leaves the file where it is, for the start that
// puts the rebuilt one in place.
TEST(RestoreLedgerRecovery, ALookAtADamagedLedgerLeavesItWhereItIs) {
    TempDir data;
    write_file(restore_ledger_path(data.path()), "not json");
    const KnownRestores known = known_restores(data.path(), data.path() / "app.db", {});
    EXPECT_TRUE(known.made_again);
    EXPECT_FALSE(find_carried_out_confirmation(known.ledger, "page-1").has_value());
    EXPECT_TRUE(read_restore_ledger(data.path()).restores.empty());
    EXPECT_EQ(read_file(restore_ledger_path(data.path())), "not json");
    EXPECT_FALSE(fs::exists(rebuilt_restore_ledger_path(data.path())));
}

// The ledger made again is written beside the damaged one and renamed into its place: a
// start killed with the damaged one set aside and the new one beside an empty place puts
// the new one there; one killed before finds the damaged one and makes it again.
TEST(RestoreLedgerRecovery, ARebuildCutShortLeavesTheDamagedLedgerOrTheRebuiltOneForTheNextStart) {
    TempDir data;
    const fs::path ledger = restore_ledger_path(data.path());
    const fs::path rebuilt = rebuilt_restore_ledger_path(data.path());
    RestoreLedger owed;
    owed.carries.push_back({"/x/pre-restore-1.db", "A.db", "2026-02-03 04:05:06"});
    std::string error;
    ASSERT_TRUE(write_restore_ledger_file(rebuilt, owed, error)) << error;
    recover_damaged_restore_ledger(data.path(), data.path() / "app.db", {});
    EXPECT_EQ(read_restore_ledger(data.path()).carries.size(), 1u) << "the rebuilt one put in place";
    EXPECT_FALSE(fs::exists(rebuilt));

    write_file(ledger, "not json");
    write_file(rebuilt, R"({"restores": [)");
    recover_damaged_restore_ledger(data.path(), data.path() / "app.db", {});
    ASSERT_TRUE(look_at_restore_ledger(data.path()).has_value()) << "made again";
    EXPECT_FALSE(fs::exists(rebuilt));
}

// Another program holds the damaged ledger (on Windows open without delete sharing, here
// immutable): it can be neither set aside nor replaced, and the start ends rather than go
// on as if nothing were owed.
TEST(RestoreLedgerRecovery, ADamagedLedgerThatCannotBeReplacedEndsTheStart) {
    TempDir data;
    const fs::path ledger = restore_ledger_path(data.path());
    write_file(ledger, "not json");
    HeldFile held(ledger);
    if (!held.held()) GTEST_SKIP() << "the ledger cannot be held here";
    try {
        recover_damaged_restore_ledger(data.path(), data.path() / "app.db", {});
        ADD_FAILURE() << "the start went on";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "RESTORE_LEDGER_DAMAGED");
        EXPECT_THAT(std::string(e.what()), testing::HasSubstr("程序未继续启动"));
    }
    held.let_go();
    EXPECT_EQ(read_file(ledger), "not json");
}
