// A restore confirmation whose id the database's request journal no longer holds (a
// restore by hand replaced the journal since, or the file was damaged and kept none):
// after 清除记录 and new work, the same confirmation sent again is answered as carried
// out, from the restore ledger in the data folder, and nothing is staged or restored; so
// also when that ledger was damaged, removed or emptied, before a start or while a server
// runs, and when a request under that confirmation is staged again. A restore the ledger
// could not take is carried out by the next start; a backup made after the restores a
// rebuild could not place is restored without asking.
#include "serving.h"

#include "core/db/database_damage.h"
#include "core/db/db.h"
#include "maintenance/restore/restore_ledger.h"
#include "maintenance/restore/restore_request.h"
#include "core/text/time_text.h"
#include "support/damaged_file.h"
#include "support/eventually.h"
#include "support/held_file.h"
#include "support/http_client.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>

#include <fstream>
#include <regex>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;
using testing::Not;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::string value_in(const fs::path& file, const std::string& sql) {
    Db db(file, 1);
    const auto rows = sql_rows(db, sql);
    return rows.empty() ? std::string() : rows.front();
}

class RestoreConfirmation : public ServedProcessTest {
protected:
    fs::path db_file() const { return sandbox.data_dir() / "app.db"; }
    std::string log() const { return read_file(sandbox.data_dir() / "logs" / "app.log"); }

    // A backup holding the unit A, made by --backup, after which B is added; its file name.
    std::string backup_between_a_and_b() {
        seed_database(sandbox, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('A', 'A', '', '');");
        const auto r = sandbox.run({"--backup"});
        EXPECT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
        Db db(db_file(), 1);
        sql_write(db, "INSERT INTO unit (code, name, created_at, updated_at) VALUES ('B', 'B', '', '');");
        return fs::path(printed_path(r.out, "备份完成: ")).filename().string();
    }

    fs::path ledger() const { return sandbox.data_dir() / ".restore-ledger.json"; }

    // The wizard's confirmation of `backup` under the page's id, as the page sends it (the
    // id in the body and the header), on the server being served; it stops.
    void stage_restore(const std::string& backup) {
        const json checked = call("POST", "/api/restore/precheck", json{{"file", backup}}.dump()).json();
        ASSERT_EQ(checked["ok"], true) << checked.dump();
        confirmation = json{{"file", backup}, {"confirm", true}, {"digest", checked["digest"]}, {"request_id", kId}}.dump();
        const HttpReply staged = send_confirmation();
        ASSERT_EQ(staged.status, 200) << staged.body;
        ASSERT_EQ(staged.json()["state"], "restarting");
        ASSERT_TRUE(server->wait_exit().has_value());
        server.reset();
    }

    // The same, and the next start restores.
    void confirm_restore(const std::string& backup) {
        ASSERT_NO_FATAL_FAILURE(stage_restore(backup));
        ASSERT_NO_FATAL_FAILURE(serve());
        ASSERT_THAT(server->output(Stream::out), HasSubstr("已按网页向导恢复: " + backup));
    }

    // The database damaged (its journal keeps nothing), and the wizard's restore of the
    // backup under the confirmation, on the server served since.
    void repair_by_the_wizard(const std::string& backup) {
        ASSERT_NO_FATAL_FAILURE(overwrite_root_page(db_file(), "unit"));
        ASSERT_NO_FATAL_FAILURE(serve());
        ASSERT_TRUE(server->wait_for_output(Stream::out, std::string(kDatabaseDamagedMessage))) << server->output(Stream::out);
        ASSERT_NO_FATAL_FAILURE(confirm_restore(backup));
    }

    // The wizard's restore of the backup, new work (the unit D, id "unit-d"), then with the
    // server stopped the same backup restored by hand, which replaces the journal that holds
    // the confirmation's id.
    void restore_by_hand_after_the_wizards(const std::string& backup) {
        ASSERT_NO_FATAL_FAILURE(serve());
        ASSERT_NO_FATAL_FAILURE(confirm_restore(backup));
        const HttpReply d = HttpTestClient(link.port).send_as(session, "POST", "/api/units", R"({"code":"D","name":"D"})",
                                                              {{"X-Request-Id", "unit-d"}});
        ASSERT_EQ(d.status, 200) << d.body;
        ASSERT_NO_FATAL_FAILURE(stop());
        const auto by_hand = sandbox.run({"--restore", (sandbox.data_dir() / "backups" / backup).string()});
        ASSERT_EQ(by_hand.status, ExitStatus::with_code(0)) << by_hand.err;
    }

    // The files beside the ledger that a damaged one was set aside as.
    std::vector<fs::path> ledgers_set_aside() const {
        std::vector<fs::path> aside;
        for (const fs::directory_entry& e : fs::directory_iterator(sandbox.data_dir())) {
            if (e.path().filename().string().starts_with(".restore-ledger.json.damaged-")) aside.push_back(e.path());
        }
        return aside;
    }

    std::size_t safety_copies() const {
        std::size_t n = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(sandbox.data_dir() / "backups")) {
            const std::string name = e.path().filename().string();
            if (name.starts_with("pre-restore-") && name.ends_with(".db")) ++n;
        }
        return n;
    }

    HttpReply send_confirmation() {
        return HttpTestClient(link.port).send_as(session, "POST", "/api/restore/apply", confirmation, {{"X-Request-Id", kId}});
    }

    // 清除记录, new work (the unit C), then the confirmation sent again: answered as
    // carried out (which backup, when), and the wizard's look-up of it finds the same;
    // nothing is staged, the next start restores nothing, C stays.
    void expect_the_confirmation_sent_again_restores_nothing(const std::string& backup) {
        ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
        ASSERT_EQ(call("POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);
        const HttpReply again = send_confirmation();
        ASSERT_EQ(again.status, 200) << again.body;
        EXPECT_EQ(again.json()["state"], "done") << again.body;
        EXPECT_EQ(again.json()["backup"], backup);
        const std::string restored_at = again.json()["restored_at"];
        EXPECT_TRUE(std::regex_match(restored_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << restored_at;
        EXPECT_THAT(again.json()["message"].get<std::string>(), Not(HasSubstr("程序即将退出")));
        const json looked_up = call("GET", std::string("/api/restore/result?request_id=") + kId).json();
        EXPECT_EQ(looked_up["confirmation"]["ok"], true) << looked_up.dump();
        EXPECT_EQ(looked_up["confirmation"]["file"], backup);
        EXPECT_EQ(looked_up["result"], nullptr) << "cleared, and nothing staged";
        EXPECT_EQ(HttpTestClient(link.port).get("/api/health").status, 200) << "not stopping for a restore";
        ASSERT_NO_FATAL_FAILURE(stop());
        EXPECT_FALSE(fs::exists(sandbox.data_dir() / ".restore-request.json"));
        ASSERT_NO_FATAL_FAILURE(serve());
        EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("网页向导恢复")));
        ASSERT_NO_FATAL_FAILURE(stop());
        EXPECT_EQ(value_in(db_file(), "SELECT group_concat(code) FROM (SELECT code FROM unit WHERE code IN ('A', 'B', 'C') ORDER BY code);"),
                  "A,C");
    }

    static constexpr const char* kId = "confirm-1";
    std::string confirmation;
};

}  // namespace

// The restore by hand replaces the journal the confirmation's id was carried into; the
// journal of the database it replaced is carried into the restored one at the next start,
// a write it took away marked undone by it.
TEST_F(RestoreConfirmation, AfterARestoreByHandItsConfirmationSentAgainRestoresNothing) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(restore_by_hand_after_the_wizards(backup));
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
    EXPECT_EQ(value_in(db_file(), "SELECT undone_backup FROM request_journal WHERE request_id = 'unit-d';"), backup);
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'D';"), "0");
}

// While the file is damaged the journal keeps nothing: the confirmation's id is known to
// the restore from its body.
TEST_F(RestoreConfirmation, AfterARestoreOfADamagedFileItsConfirmationSentAgainRestoresNothing) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(repair_by_the_wizard(backup));
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM request_journal WHERE request_id = 'confirm-1';"), "0");
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
}

// A write whose answer was lost, then a restore to a backup from before it: sent again, and
// looked up, it is refused naming the backup, nothing is written, and the same content sent
// as a new submission is carried out.
TEST_F(RestoreConfirmation, AWriteARestoreUndidIsRefusedNamingTheBackupOnARepeatAndItsLookUp) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::string unit_d = R"({"code":"D","name":"D"})";
    const auto send_d = [&](const char* id) {
        return HttpTestClient(link.port).send_as(session, "POST", "/api/units", unit_d, {{"X-Request-Id", id}});
    };
    ASSERT_EQ(send_d("unit-d").status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    const auto by_hand = sandbox.run({"--restore", (sandbox.data_dir() / "backups" / backup).string()});
    ASSERT_EQ(by_hand.status, ExitStatus::with_code(0)) << by_hand.err;
    ASSERT_NO_FATAL_FAILURE(serve());

    const HttpReply again = send_d("unit-d");
    ASSERT_EQ(again.status, 409) << again.body;
    EXPECT_EQ(again.json()["code"], "REQUEST_UNDONE_BY_RESTORE");
    EXPECT_EQ(again.json()["backup"], backup);
    EXPECT_THAT(again.json()["message"].get<std::string>(), HasSubstr(backup));
    const json state = call("GET", "/api/requests/unit-d").json();
    EXPECT_EQ(state["state"], "done") << state.dump();
    EXPECT_EQ(state["status"], 409) << state.dump();
    EXPECT_EQ(state["answer"]["code"], "REQUEST_UNDONE_BY_RESTORE") << state.dump();
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'D';"), "0") << "nothing written by the repeat";

    EXPECT_EQ(send_d("unit-d-again").status, 200) << "a new submission is carried out";
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'D';"), "1");
}

// How a ledger is found damaged: cut short, garbage, empty, a folder in its place; or lost
// as a whole, where the database's audit rows say restores happened: removed, emptied of
// its entries, of the wrong shape.
enum class LedgerDamage { cut_short, garbage, empty, folder, removed, emptied, wrong_shape };

// Whether the damage leaves a file to set aside, and the words the start logs as it makes
// the ledger again.
bool set_aside(LedgerDamage damage) { return damage != LedgerDamage::removed && damage != LedgerDamage::emptied; }
std::string rebuild_words(LedgerDamage damage) {
    if (damage == LedgerDamage::removed) return "恢复记录缺失，而数据库记有恢复";
    if (damage == LedgerDamage::emptied) return "恢复记录未载有数据库所记的恢复";
    return "恢复记录已损坏";
}

void damage_ledger(const fs::path& file, LedgerDamage damage) {
    const std::string whole = read_file(file);
    ASSERT_FALSE(whole.empty());
    switch (damage) {
        case LedgerDamage::cut_short: write_file(file, whole.substr(0, whole.size() / 2)); break;
        case LedgerDamage::garbage: {
            static constexpr char kGarbage[] = "\x00\xff\xfe not a ledger \x80";
            write_file(file, std::string(kGarbage, sizeof kGarbage - 1));
            break;
        }
        case LedgerDamage::empty: write_file(file, ""); break;
        case LedgerDamage::folder:
            fs::remove(file);
            fs::create_directory(file);
            write_file(file / "inside", "x");
            break;
        case LedgerDamage::removed: fs::remove(file); break;
        case LedgerDamage::emptied: write_file(file, R"({"carries": [], "restores": []})"); break;
        case LedgerDamage::wrong_shape: write_file(file, R"({"carries": {}, "restores": null})"); break;
    }
}

std::string damage_text(LedgerDamage damage) {
    static constexpr const char* kNames[] = {"CutShort", "Garbage", "Empty", "Folder", "Removed", "Emptied", "WrongShape"};
    return kNames[static_cast<int>(damage)];
}
std::string damage_name(const testing::TestParamInfo<LedgerDamage>& info) { return damage_text(info.param); }

class DamagedLedger : public RestoreConfirmation, public testing::WithParamInterface<LedgerDamage> {};

// The ledger that owes the journal a restore by hand replaced (it holds the confirmation's
// id) is damaged before the next start: that start sets it aside and makes it again from
// the restores' audit rows and safety copies, carries the journal in, and the confirmation
// sent again after 清除记录 and new work restores nothing.
TEST_P(DamagedLedger, AfterARestoreByHandTheConfirmationSentAgainRestoresNothing) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(restore_by_hand_after_the_wizards(backup));

    ASSERT_NO_FATAL_FAILURE(damage_ledger(ledger(), GetParam()));
    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_EQ(ledgers_set_aside().size(), set_aside(GetParam()) ? 1u : 0u) << "kept for inspection";
    EXPECT_THAT(log(), HasSubstr(rebuild_words(GetParam())));
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
    EXPECT_EQ(value_in(db_file(), "SELECT undone_backup FROM request_journal WHERE request_id = 'unit-d';"), backup);
    EXPECT_EQ(safety_copies(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DamagedLedger,
                         testing::Values(LedgerDamage::cut_short, LedgerDamage::garbage, LedgerDamage::empty,
                                         LedgerDamage::folder, LedgerDamage::removed, LedgerDamage::emptied,
                                         LedgerDamage::wrong_shape),
                         damage_name);

// The ledger damaged while the server runs after a wizard restore: the confirmation sent
// again after 清除记录 is answered with the restore carried out, as the database and the
// safety copies tell it, nothing staged, and the server goes on; the next start makes the
// ledger again, which then answers it the same.
TEST_F(RestoreConfirmation, WhileTheLedgerIsDamagedTheConfirmationSentAgainIsAnsweredInWordsAndNothingIsStaged) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(confirm_restore(backup));
    ASSERT_NO_FATAL_FAILURE(damage_ledger(ledger(), LedgerDamage::garbage));
    ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"N1","name":"N1"})").status, 200);

    const HttpReply again = send_confirmation();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["state"], "done") << again.body;
    EXPECT_EQ(again.json()["backup"], backup);
    const std::string message = again.json()["message"];
    EXPECT_THAT(message, Not(HasSubstr("程序即将退出")));
    EXPECT_THAT(message, HasSubstr("该恢复请求已执行：" + backup));
    EXPECT_EQ(HttpTestClient(link.port).get("/api/health").status, 200) << "not stopping for a restore";
    EXPECT_EQ(call("POST", "/api/units", R"({"code":"N2","name":"N2"})").status, 200) << "writes go on";
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / ".restore-request.json"));

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("网页向导恢复")));
    EXPECT_EQ(ledgers_set_aside().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code IN ('N1', 'N2');"), "2");
}

// What followed the restore of a damaged file before its ledger was cut short.
enum class AfterTheRepair { cleared, a_later_restore };

class RepairedFileLedgerLost : public RestoreConfirmation,
                               public testing::WithParamInterface<std::tuple<AfterTheRepair, LedgerDamage>> {};

// The database damaged (its journal keeps no id), the wizard restores a backup under the
// confirmation; then 清除记录, or a later wizard restore under another confirmation; new
// work; the ledger cut short, removed or emptied. The start that makes it again reads the
// confirmation's id from the restore's own audit row, and the confirmation sent again
// restores nothing.
TEST_P(RepairedFileLedgerLost, TheConfirmationSentAgainRestoresNothing) {
    const auto [after, damage] = GetParam();
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(repair_by_the_wizard(backup));
    const std::string first = confirmation;
    if (after == AfterTheRepair::cleared) {
        ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
    } else {
        json later_confirmation = json::parse(confirmation);
        later_confirmation["request_id"] = "confirm-2";
        confirmation = later_confirmation.dump();
        const HttpReply later = HttpTestClient(link.port).send_as(session, "POST", "/api/restore/apply", confirmation,
                                                                  {{"X-Request-Id", "confirm-2"}});
        ASSERT_EQ(later.status, 200) << later.body;
        ASSERT_TRUE(server->wait_exit().has_value());
        server.reset();
        ASSERT_NO_FATAL_FAILURE(serve());
        ASSERT_THAT(server->output(Stream::out), HasSubstr("已按网页向导恢复: " + backup));
        confirmation = first;
    }
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"N","name":"N"})").status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(damage_ledger(ledger(), damage));
    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(log(), HasSubstr(rebuild_words(damage)));
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'N';"), "1");
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairedFileLedgerLost,
                         testing::Combine(testing::Values(AfterTheRepair::cleared, AfterTheRepair::a_later_restore),
                                          testing::Values(LedgerDamage::cut_short, LedgerDamage::removed,
                                                          LedgerDamage::emptied)),
                         [](const testing::TestParamInfo<std::tuple<AfterTheRepair, LedgerDamage>>& info) {
                             return std::string(std::get<0>(info.param) == AfterTheRepair::cleared ? "Cleared"
                                                                                                  : "ALaterRestore") +
                                    damage_text(std::get<1>(info.param));
                         });

// The database repaired by the wizard's restore under a confirmation, 清除记录 and new
// work; then, with the server running, the ledger damaged or lost: the confirmation sent
// again (the journal of the damaged file keeps no id) is answered from what the database's
// audit rows and the safety copies say, nothing is staged, and the work stays.
class RepairedFileLedgerLostWhileServing : public RestoreConfirmation, public testing::WithParamInterface<LedgerDamage> {};

TEST_P(RepairedFileLedgerLostWhileServing, TheConfirmationSentAgainRestoresNothing) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(repair_by_the_wizard(backup));
    ASSERT_NO_FATAL_FAILURE(damage_ledger(ledger(), GetParam()));
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
}

INSTANTIATE_TEST_SUITE_P(Kinds, RepairedFileLedgerLostWhileServing,
                         testing::Values(LedgerDamage::cut_short, LedgerDamage::garbage, LedgerDamage::removed,
                                         LedgerDamage::emptied),
                         damage_name);

// A request staged under a confirmation a restore carried out (left behind, or staged by a
// server that read a damaged ledger as knowing nothing) while the ledger is damaged or
// lost: the start that makes the ledger again finds the confirmation carried out, carries
// nothing out, says so and removes the request; the work since stays.
class StagedAgainLedgerLost : public RestoreConfirmation, public testing::WithParamInterface<LedgerDamage> {};

TEST_P(StagedAgainLedgerLost, TheStartCarriesNothingOutAgain) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(repair_by_the_wizard(backup));
    ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"N","name":"N"})").status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    RestoreRequest again{backup, (sandbox.data_dir() / "backups" / backup).string(), "admin", "网页向导", "2026-01-01 00:00:00",
                         std::nullopt, "staged-again", std::nullopt, kId};
    std::string error;
    ASSERT_TRUE(write_restore_request(sandbox.data_dir(), again, error)) << error;
    ASSERT_NO_FATAL_FAILURE(damage_ledger(ledger(), GetParam()));

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(server->output(Stream::out), HasSubstr("网页向导恢复未执行: 该恢复请求已于"));
    EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("已按网页向导恢复")));
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / ".restore-request.json"));
    const json looked_up = call("GET", std::string("/api/restore/result?request_id=") + kId).json();
    EXPECT_EQ(looked_up["confirmation"]["ok"], true) << looked_up.dump();
    EXPECT_FALSE(looked_up.contains("pending")) << looked_up.dump();
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'N';"), "1");
    EXPECT_EQ(safety_copies(), 1u) << "restored once";
}

INSTANTIATE_TEST_SUITE_P(Kinds, StagedAgainLedgerLost,
                         testing::Values(LedgerDamage::cut_short, LedgerDamage::removed, LedgerDamage::emptied),
                         damage_name);

// The confirmation's restore, 清除记录 and new work, a restore by hand of a backup from before it (whose
// audit rows name no confirmation) and new work again; then the ledger and every safety copy
// gone, and the request file the confirmation staged copied back. The start reads what the
// wizard's routes read (the confirmation's row in the journal, carried in from the databases
// restored over), carries nothing out, says so and removes the request; the work since stays,
// and the confirmation sent again is answered as taken up.
TEST_F(RestoreConfirmation, ARequestCopiedBackOnceTheLedgerAndSafetyCopiesAreGoneIsNotCarriedOutAgain) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(stage_restore(backup));
    const std::string staged = read_file(restore_request_path(sandbox.data_dir()));
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_THAT(server->output(Stream::out), HasSubstr("已按网页向导恢复: " + backup));
    ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"D","name":"D"})").status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    const auto by_hand = sandbox.run({"--restore", (sandbox.data_dir() / "backups" / backup).string()});
    ASSERT_EQ(by_hand.status, ExitStatus::with_code(0)) << by_hand.err;
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"M","name":"M"})").status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    fs::remove(ledger());
    for (const fs::directory_entry& e : fs::directory_iterator(sandbox.data_dir() / "backups")) {
        if (e.path().filename().string().starts_with("pre-restore-")) fs::remove(e.path());
    }
    ASSERT_EQ(safety_copies(), 0u);
    write_file(restore_request_path(sandbox.data_dir()), staged);

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(server->output(Stream::out), HasSubstr("网页向导恢复未执行: 该恢复请求已不再待执行：该确认所在的数据库已于 "));
    EXPECT_THAT(server->output(Stream::out), Not(HasSubstr("已按网页向导恢复")));
    EXPECT_FALSE(fs::exists(restore_request_path(sandbox.data_dir())));
    const HttpReply again = send_confirmation();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["state"], "done") << again.body;
    EXPECT_EQ(again.json()["backup"], backup);
    EXPECT_EQ(HttpTestClient(link.port).get("/api/health").status, 200) << "not stopping for a restore";
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_EQ(safety_copies(), 0u) << "nothing restored";
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'M';"), "1");
}

// A backup made before the journal key changed (the key file damaged, a new key made),
// restored under a confirmation: the confirmation sent again is answered with the restore
// carried out (its row was kept under the key in use), and a write the backup holds, sent
// again, is told it cannot be compared (kept under the old key), never that its content
// differs: whether the backup kept the old key's fingerprint or, as an older release's
// does, none.
class BackupFromBeforeTheKeyChanged : public RestoreConfirmation, public testing::WithParamInterface<bool> {};

TEST_P(BackupFromBeforeTheKeyChanged, ItsConfirmationSentAgainIsAnsweredAndItsOwnIdsCannotBeCompared) {
    const std::string unit_x = R"({"code":"X","name":"X"})";
    const auto send_x = [&] {
        return HttpTestClient(link.port).send_as(session, "POST", "/api/units", unit_x, {{"X-Request-Id", "unit-x"}});
    };
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_EQ(send_x().status, 200);
    ASSERT_NO_FATAL_FAILURE(stop());
    const auto made = sandbox.run({"--backup"});
    ASSERT_EQ(made.status, ExitStatus::with_code(0)) << made.err;
    const fs::path backup = printed_path(made.out, "备份完成: ");
    if (!GetParam()) {
        Db db(backup, 1);
        sql_write(db, "DELETE FROM app_setting WHERE key = 'request_journal_key_fingerprint';");
    }
    write_file(sandbox.data_dir() / ".request-journal-key", "0123");

    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(confirm_restore(backup.filename().string()));
    const HttpReply again = send_confirmation();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["state"], "done") << again.body;
    EXPECT_EQ(again.json()["backup"], backup.filename().string());
    const HttpReply x = send_x();
    EXPECT_EQ(x.status, 409) << x.body;
    EXPECT_EQ(x.json()["code"], "REQUEST_CONTENT_UNVERIFIABLE") << x.body;
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_FALSE(fs::exists(restore_request_path(sandbox.data_dir()))) << "nothing staged again";
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'X';"), "1");
}

INSTANTIATE_TEST_SUITE_P(Fingerprint, BackupFromBeforeTheKeyChanged, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "KeptByTheBackup" : "NoneKeptByTheBackup");
                         });

// How the newest safety copy is lost beside the damaged ledger.
enum class SafetyCopyLoss { removed, cut_short };

class NewestSafetyCopyLost : public RestoreConfirmation, public testing::WithParamInterface<SafetyCopyLoss> {
protected:
    // The wizard's restore, new work and a restore by hand; then, before the next start, the
    // ledger cut short and the newest safety copy lost; the backup restored.
    std::string lose_the_newest_safety_copy() {
        const std::string backup = backup_between_a_and_b();
        EXPECT_NO_FATAL_FAILURE(restore_by_hand_after_the_wizards(backup));
        EXPECT_EQ(safety_copies(), 2u);
        const fs::path newest =
            sandbox.data_dir() / "backups" / read_restore_ledger(sandbox.data_dir()).restores.back().safety_backup;
        EXPECT_TRUE(fs::is_regular_file(newest)) << newest;
        EXPECT_NO_FATAL_FAILURE(damage_ledger(ledger(), LedgerDamage::cut_short));
        if (GetParam() == SafetyCopyLoss::removed) {
            fs::remove(newest);
        } else {
            const std::string whole = read_file(newest);
            write_file(newest, whole.substr(0, whole.size() / 3));
        }
        return backup;
    }
};

// After the wizard's restore, new work and a restore by hand, before the next start the
// ledger is cut short and the newest safety copy (of the database the restore by hand
// replaced) removed or cut short: the rebuild cannot follow the restores back past it.
// The confirmation sent again (known by the older safety copy's journal) is answered in
// words and restores nothing; a new confirmation, which the restores out of reach may
// have carried out as far as the rebuild can tell, is refused in words, and staged once
// the user confirms again.
TEST_P(NewestSafetyCopyLost, TheEarlierConfirmationSentAgainRestoresNothing) {
    const std::string backup = lose_the_newest_safety_copy();
    ASSERT_FALSE(HasFailure());
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_EQ(call("POST", "/api/restore/result/clear").status, 200);
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);

    const HttpReply again = send_confirmation();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["state"], "done") << again.body;
    EXPECT_THAT(again.json()["message"].get<std::string>(), HasSubstr("本次未再次安排")) << again.body;
    const json looked_up = call("GET", std::string("/api/restore/result?request_id=") + kId).json();
    EXPECT_EQ(looked_up["confirmation"]["error_code"], "RESTORE_OUTCOME_UNKNOWN") << looked_up.dump();

    json fresh = json::parse(confirmation);
    fresh["request_id"] = "confirm-3";
    const HttpReply refused = HttpTestClient(link.port).send_as(session, "POST", "/api/restore/apply", fresh.dump(),
                                                                {{"X-Request-Id", "confirm-3"}});
    EXPECT_EQ(refused.status, 409) << refused.body;
    EXPECT_EQ(refused.json()["code"], "RESTORE_CONFIRMATION_UNCERTAIN") << refused.body;
    EXPECT_THAT(refused.json()["message"].get<std::string>(), HasSubstr("本次未安排恢复"));
    EXPECT_EQ(HttpTestClient(link.port).get("/api/health").status, 200) << "not stopping for a restore";
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / ".restore-request.json"));
    EXPECT_EQ(value_in(db_file(), "SELECT count(*) FROM unit WHERE code = 'C';"), "1") << "the work since kept";

    ASSERT_NO_FATAL_FAILURE(serve());
    fresh["request_id"] = "confirm-4";
    fresh["again"] = true;
    const HttpReply confirmed_again = HttpTestClient(link.port).send_as(session, "POST", "/api/restore/apply", fresh.dump(),
                                                                        {{"X-Request-Id", "confirm-4"}});
    EXPECT_EQ(confirmed_again.status, 200) << confirmed_again.body;
    EXPECT_EQ(confirmed_again.json()["state"], "restarting") << confirmed_again.body;
    ASSERT_TRUE(server->wait_exit().has_value());
    server.reset();
    EXPECT_TRUE(fs::exists(sandbox.data_dir() / ".restore-request.json"));
}

// The same loss; then a backup made after the restores the rebuild could not place, which
// none of them can have restored, confirmed under an id nothing has seen: staged as any
// restore, and carried out by the next start.
TEST_P(NewestSafetyCopyLost, ABackupMadeSinceIsRestoredWithoutAsking) {
    lose_the_newest_safety_copy();
    ASSERT_FALSE(HasFailure());
    const std::string lost_at = now_text();
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"C","name":"C"})").status, 200);
    ASSERT_TRUE(eventually([&] { return now_text() > lost_at; })) << "a backup written after the restores lost";
    const HttpReply made = call("POST", "/api/backup");
    ASSERT_EQ(made.status, 200) << made.body;
    const std::string newer = made.json()["file"];
    ASSERT_EQ(call("POST", "/api/units", R"({"code":"E","name":"E"})").status, 200);

    const json checked = call("POST", "/api/restore/precheck", json{{"file", newer}}.dump()).json();
    ASSERT_EQ(checked["ok"], true) << checked.dump();
    const std::string fresh =
        json{{"file", newer}, {"confirm", true}, {"digest", checked["digest"]}, {"request_id", "confirm-5"}}.dump();
    const HttpReply staged =
        HttpTestClient(link.port).send_as(session, "POST", "/api/restore/apply", fresh, {{"X-Request-Id", "confirm-5"}});
    ASSERT_EQ(staged.status, 200) << staged.body;
    EXPECT_EQ(staged.json()["state"], "restarting") << staged.body;
    ASSERT_TRUE(server->wait_exit().has_value());
    server.reset();
    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(server->output(Stream::out), HasSubstr("已按网页向导恢复: " + newer));
    ASSERT_NO_FATAL_FAILURE(stop());
    EXPECT_EQ(value_in(db_file(), "SELECT group_concat(code) FROM (SELECT code FROM unit WHERE code IN ('A', 'C', 'E') ORDER BY code);"),
              "A,C");
}

INSTANTIATE_TEST_SUITE_P(Kinds, NewestSafetyCopyLost, testing::Values(SafetyCopyLoss::removed, SafetyCopyLoss::cut_short),
                         [](const testing::TestParamInfo<SafetyCopyLoss>& info) {
                             return info.param == SafetyCopyLoss::removed ? "Removed" : "CutShort";
                         });

// Another program holds the ledger: on Windows open without write sharing, or without read
// sharing either, when it cannot even be read; here immutable, and readable.
class HeldLedger : public RestoreConfirmation, public testing::WithParamInterface<bool> {
protected:
    bool readable() const { return GetParam(); }
};

// A start that cannot owe the held ledger the journal of the database it is to replace (nor
// read it, and does not take it for empty) restores nothing, writes no result, keeps the
// request and ends saying so; the start after, with the file free, carries the restore out,
// with the safety copy the first one made if it got that far.
TEST_P(HeldLedger, ARestoreTheLedgerCouldNotTakeIsCarriedOutByTheNextStart) {
    const std::string backup = backup_between_a_and_b();
    ASSERT_NO_FATAL_FAILURE(serve());
    ASSERT_NO_FATAL_FAILURE(stage_restore(backup));
    write_file(ledger(), "{\"carries\": [], \"restores\": []}\n");
    {
        HeldFile held(ledger(), readable());
        if (!held.held()) GTEST_SKIP() << "the ledger cannot be held here";
        const auto kept = sandbox.run();
        EXPECT_EQ(kept.status, ExitStatus::with_code(1));
        if (readable()) {
            EXPECT_THAT(kept.out, HasSubstr("网页向导恢复未执行: 恢复未执行，数据库未改动："));
            EXPECT_THAT(kept.err, HasSubstr("恢复请求已保留，"));
            EXPECT_THAT(kept.err, HasSubstr("后重新启动，届时再执行恢复"));
        } else {
            EXPECT_THAT(kept.err, HasSubstr("恢复记录无法读取或已损坏，且无法重建："));
            EXPECT_THAT(kept.err, HasSubstr("程序未继续启动"));
        }
#ifdef _WIN32
        EXPECT_THAT(kept.err, HasSubstr("请关闭占用该文件的程序后重新启动"));
#endif
    }
    EXPECT_TRUE(fs::exists(sandbox.data_dir() / ".restore-request.json"));
    EXPECT_FALSE(fs::exists(sandbox.data_dir() / ".restore-result.json"));
    EXPECT_EQ(value_in(db_file(), "SELECT group_concat(code) FROM (SELECT code FROM unit WHERE code IN ('A', 'B') ORDER BY code);"),
              "A,B");

    ASSERT_NO_FATAL_FAILURE(serve());
    EXPECT_THAT(server->output(Stream::out), HasSubstr("已按网页向导恢复: " + backup));
    EXPECT_EQ(safety_copies(), 1u) << "one copy of the database replaced";
    ASSERT_NO_FATAL_FAILURE(expect_the_confirmation_sent_again_restores_nothing(backup)) << log();
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(Holds, HeldLedger, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Readable" : "Unreadable"; });
#else
INSTANTIATE_TEST_SUITE_P(Holds, HeldLedger, testing::Values(true),
                         [](const testing::TestParamInfo<bool>&) { return std::string("Readable"); });
#endif
