/*
 * Pins down what the updater reads from and writes to its state file: damaged input, the rewrite
 * at start, changed options and a save that fails. A test that needs earlier state writes the file
 * before make, which loads it. After that, status shows what the updater holds in memory and
 * state() what is on disk, and the two can differ.
 */
#include "release_rig.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace vantri::test {
namespace {

using nlohmann::json;
using updater::Completion;

TEST(ShellUpdaterState, AWrongTypeEndsLoadingThere) {
    struct Case {
        const char* name;
        std::string file;
        bool auto_check;
        std::int64_t last_check;
        std::int64_t pending_size;
    };
    // Fields ahead of the wrong one keep their values and later ones fall back to defaults. With
    // channel 3, auto_check false and epoch 5 survive, but pending_size 4 becomes 0. A bad enabled
    // comes first, so the other three are true, 0 and 0, the same as for text that does not parse.
    const Case cases[] = {
        {"enabled as text",
         R"({"enabled": "yes", "auto_check": false, "last_check_epoch": 5, "install_id": "i", "pending_size": 4})", true,
         0, 0},
        {"a bad channel keeps what came before",
         R"({"auto_check": false, "last_check_epoch": 5, "install_id": "i", "channel": 3, "pending_size": 4})", false, 5,
         0},
        {"a fractional epoch loses its fraction", R"({"last_check_epoch": 1234.9, "pending_size": 4})", true, 1234, 4},
        {"a byte-order mark", "\xEF\xBB\xBF{\"auto_check\": false, \"pending_size\": 4}", false, 0, 4},
        {"not JSON", "{\"auto_check\": false,", true, 0, 0},
        {"empty", "", true, 0, 0},
    };
    for (const Case& c : cases) {
        UpdaterRig rig;
        write_file(rig.state_file(), c.file);
        auto updater = rig.make("");
        const json status = UpdaterRig::status(*updater);
        EXPECT_EQ(status["auto_check"], c.auto_check) << c.name;
        EXPECT_EQ(status["last_check_epoch"], c.last_check) << c.name;
        EXPECT_EQ(status["pending_size"], c.pending_size) << c.name;
        // Starting turns enabled on whatever the file held, so this does not mean that "yes" was
        // accepted.
        EXPECT_EQ(status["enabled"], true) << c.name;
    }
}

TEST(ShellUpdaterState, StartEnablesAndRewritesTheWholeFile) {
    UpdaterRig rig;
    // The empty install_id counts as missing and gets a new 36-character value, while auto_check
    // false is a valid choice and stays.
    write_file(rig.state_file(), R"({"enabled": false, "auto_check": false, "install_id": "", "extra": 1})");
    auto updater = rig.make();
    const json state = rig.state();
    EXPECT_EQ(state["enabled"], true);
    EXPECT_EQ(state["auto_check"], false);
    EXPECT_EQ(state["channel"], "stable");
    EXPECT_EQ(state["install_id"].get<std::string>().size(), 36u);
    EXPECT_FALSE(state.contains("extra"));

    const std::string id = state["install_id"];
    // The first updater ends before the second starts, so the id can only come back from the file.
    updater.reset();
    auto again = rig.make();
    EXPECT_EQ(rig.state()["install_id"], id);
}

TEST(ShellUpdaterState, AFreshProcessReportsOnlyWhatSurvivesARestart) {
    UpdaterRig rig;
    write_file(rig.state_file(), R"({"pending_local_path": "/d/setup", "pending_size": 77, "skipped_version": "1.0.9"})");
    auto updater = rig.make("");
    // Comparing the whole text fixes the key order and the set of keys too: skipped_version is in
    // the file but is not reported.
    EXPECT_EQ(updater->statusJson(),
              R"({"auto_check":true,"channel":"stable","consecutive_failures":0,"download_progress":"",)"
              R"("download_state":"","enabled":true,"last_check_epoch":0,"mandatory":false,"mandatory_deadline":"",)"
              R"("mandatory_reason":"","manifest_build":0,"manifest_sha256":"","manifest_size":0,"manifest_version":"",)"
              R"("pending_local_path":"/d/setup","pending_size":77,"prefetch":true})");
}

TEST(ShellUpdaterState, OptionsAreStoredAndReported) {
    UpdaterRig rig;
    auto updater = rig.make("");
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->setOptions(false, true, done); }),
              (Outcome{"UPDATED", ""}));
    EXPECT_EQ(rig.state()["auto_check"], false);
    EXPECT_EQ(rig.state()["prefetch"], true);
    EXPECT_EQ(UpdaterRig::status(*updater)["auto_check"], false);
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->checkMinSupportedVersion(done); }),
              (Outcome{"UNAVAILABLE", "checkMinSupportedVersion 未实现"}));
}

TEST(ShellUpdaterState, AFailedSaveLeavesTheOldFileWhole) {
    UpdaterRig rig;
    auto updater = rig.make();
    const std::string before = read_file(rig.state_file());
    // The temporary file cannot be written, as when the shell dies before the rename.
    std::filesystem::create_directory(rig.state_file().string() + ".tmp");
    // A failed save does not fail the call: the new options hold in memory while the file keeps
    // its old bytes.
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->setOptions(false, false, done); }).code, "UPDATED");
    EXPECT_EQ(read_file(rig.state_file()), before);
    EXPECT_EQ(UpdaterRig::status(*updater)["prefetch"], false);

    std::filesystem::remove(rig.state_file().string() + ".tmp");
    // The options equal those already in memory, yet the file must change, so saving cannot be
    // skipped for unchanged values.
    outcome_of([&](const Completion& done) { updater->setOptions(false, false, done); });
    EXPECT_EQ(rig.state()["prefetch"], false);
}

}  // namespace
}  // namespace vantri::test
