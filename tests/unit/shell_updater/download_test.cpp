/*
 * Drives an updater through check, download, cancel and install against a release the rig
 * publishes, then compares reported outcomes, the status JSON, the saved state and the files on
 * disk. Calls answer through a completion: some tests hold a PendingOutcome and block on its
 * future, others let outcome_of make the call and hand back what was reported. Order matters: a
 * check has to report UPDATE_AVAILABLE before a download can run, and an install needs a finished
 * download from the same updater. Offered bundles the publish and check steps for the tests that
 * start from a waiting release.
 */
#include "shell/platform/detached_process.h"
#include "core/sha256.h"
#include "release_rig.h"
#include "support/eventually.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::test {
namespace {

using nlohmann::json;
using updater::Completion;
using updater::UpdaterWin;

constexpr std::int64_t kNewBuild = 202611190001;

// The % applies before the +, so byte i is the seed plus (i * 31) mod 251, cut to one byte. Seed
// 'a' (97) gives 97, 128, 159 and so on, repeating after 251 bytes.
std::string installer_bytes(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 31 % 251);
    return bytes;
}

// Starts a download and waits for what its thread reports.
Outcome download(UpdaterWin& updater) {
    PendingOutcome pending;
    updater.downloadUpdate(pending.completion());
    return pending.future.get();
}

// The updater is declared after the rig and so destroyed before it: a download still running is
// torn down while the rig and its server exist.
struct Offered {
    UpdaterRig rig;
    std::unique_ptr<UpdaterWin> updater;
    std::string installer = installer_bytes(200'000, 'a');

    explicit Offered(const std::string& setup_path) {
        rig.server.set_installer(installer);
        rig.publish(shell_manifest("1.0.3", kNewBuild, rig.server.url(setup_path), installer));
        updater = rig.make();
        // gtest's ASSERT macros cannot be used in a constructor, so a failed check is recorded
        // here and the test carries on.
        EXPECT_EQ(check(*updater).code, "UPDATE_AVAILABLE");
    }
    // Appends to the file name itself, where the / operator would add a path component. It
    // dereferences the updater, so call it only while one exists.
    std::filesystem::path part() const {
        auto path = updater->installer_path();
        path += ".part";
        return path;
    }
};

TEST(ShellUpdateDownload, VerifiesTheInstallerAndReportsProgress) {
    struct Case {
        const char* path;
        std::string progress;
    };
    // The same 200000 bytes are fetched both ways. The chunked route ends with a bare byte count,
    // without the total and percentage.
    const Case cases[] = {{"/setup", "200000/200000 (100%)"}, {"/setup-chunked", "200000 bytes"}};
    for (const Case& c : cases) {
        Offered offered(c.path);
        EXPECT_EQ(download(*offered.updater), (Outcome{"DOWNLOADED", ""})) << c.path;
        const json status = UpdaterRig::status(*offered.updater);
        EXPECT_EQ(status["download_progress"], c.progress);
        EXPECT_EQ(status["download_state"], "DONE");
        EXPECT_EQ(status["pending_local_path"], offered.updater->installer_path().string());
        EXPECT_EQ(status["pending_size"], 200000);
        // Status comes from the live updater; the state is what a later one can pick up, so both
        // must name the installer.
        EXPECT_EQ(offered.rig.state()["pending_local_path"], offered.updater->installer_path().string());
        EXPECT_EQ(read_file(offered.updater->installer_path()), offered.installer);
        EXPECT_FALSE(std::filesystem::exists(offered.part()));
    }
}

TEST(ShellUpdateDownload, ADigestInUpperCaseNeverMatches) {
    UpdaterRig rig;
    const std::string installer = installer_bytes(5000, 'q');
    rig.server.set_installer(installer);
    json manifest = shell_manifest("1.0.3", kNewBuild, rig.server.url("/setup"), installer);
    std::string digest = manifest["platforms"]["windows"]["artifacts"]["setup"]["sha256"];
    // Copied before the loop overwrites digest, because the expected failure detail is the
    // lower-case form.
    const std::string lower = digest;
    for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    manifest["platforms"]["windows"]["artifacts"]["setup"]["sha256"] = digest;
    rig.publish(manifest);
    auto updater = rig.make();
    ASSERT_EQ(check(*updater).code, "UPDATE_AVAILABLE");

    // The detail is the digest in lower case, not the published upper-case text, so the comparison
    // is by exact characters even though the bytes are the right ones.
    EXPECT_EQ(download(*updater), (Outcome{"FAILED", lower}));
    EXPECT_FALSE(std::filesystem::exists(updater->installer_path()));
    EXPECT_FALSE(std::filesystem::exists(updater->installer_path().string() + ".part"));
    EXPECT_EQ(UpdaterRig::status(*updater)["download_state"], "FAILED");
    EXPECT_EQ(UpdaterRig::status(*updater)["pending_local_path"], "");
}

TEST(ShellUpdateDownload, NeedsAReleaseCheckedInThisProcess) {
    UpdaterRig rig;
    // Written before the updater is made, so a saved path is already there when it starts. That
    // path alone must not count as a release to download.
    write_file(rig.state_file(), R"({"pending_local_path": "/d/setup", "pending_size": 7})");
    auto updater = rig.make();
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->downloadUpdate(done); }),
              (Outcome{"NO_PENDING_UPDATE", ""}));
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->cancelPrefetch(done); }), (Outcome{"NOT_RUNNING", ""}));
}

TEST(ShellUpdateDownload, CancelStopsATricklingTransferAndLeavesNoPart) {
    Offered offered("/setup-endless");
    UpdaterWin& updater = *offered.updater;
    PendingOutcome pending;
    updater.downloadUpdate(pending.completion());
    // Waits until some progress shows, so the cancel below hits a transfer under way and not one
    // that has yet to begin.
    ASSERT_TRUE(eventually([&] { return UpdaterRig::status(updater)["download_progress"] != ""; }));
    EXPECT_EQ(UpdaterRig::status(updater)["download_state"], "RUNNING");
    // The refused second call answers through its own completion and leaves the first one pending,
    // which is why the first future can still deliver CANCELED below.
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater.downloadUpdate(done); }),
              (Outcome{"ALREADY_RUNNING", ""}));

    EXPECT_EQ(outcome_of([&](const Completion& done) { updater.cancelPrefetch(done); }), (Outcome{"CANCELED", ""}));
    EXPECT_EQ(pending.future.get(), (Outcome{"CANCELED", ""}));
    EXPECT_FALSE(std::filesystem::exists(offered.part()));
    EXPECT_FALSE(std::filesystem::exists(updater.installer_path()));
    // Status has no separate cancelled state here: only the outcome code tells a cancel from a
    // real failure.
    EXPECT_EQ(UpdaterRig::status(updater)["download_state"], "FAILED");
    EXPECT_EQ(outcome_of([&](const Completion& done) { updater.cancelPrefetch(done); }), (Outcome{"NOT_RUNNING", ""}));
}

TEST(ShellUpdateDownload, TeardownCancelsARunningDownload) {
    Offered offered("/setup-endless");
    PendingOutcome pending;
    offered.updater->downloadUpdate(pending.completion());
    ASSERT_TRUE(eventually([&] { return UpdaterRig::status(*offered.updater)["download_progress"] != ""; }));
    // Taken before the reset, since part() needs a live updater to ask for the path.
    const auto part = offered.part();
    offered.updater.reset();
    // Destroying the updater must still complete the download's callback; if it never did, this
    // get() could not return the expected outcome.
    EXPECT_EQ(pending.future.get(), (Outcome{"CANCELED", ""}));
    EXPECT_FALSE(std::filesystem::exists(part));
}

// A fake installer that writes its arguments, its session and its standard input into a
// FIFO the test reads.
std::string recording_installer(const std::filesystem::path& fifo) {
    // One redirect covers the whole brace group, so the FIFO is opened once and the reader sees a
    // single stream that ends when the group does. $$ is the shell's own process id, and field 6
    // of its stat file is the session id.
    return "#!/bin/sh\n"
           "{ for a in \"$@\"; do echo \"arg:$a\"; done\n"
           "  echo \"sid:$(cut -d' ' -f6 /proc/$$/stat)\"\n"
           "  echo \"stdin:$(readlink /proc/$$/fd/0)\"\n"
           "} > '" + fifo.string() + "'\n";
}

TEST(ShellUpdateInstall, StartsTheVerifiedInstallerDetachedWithItsSwitches) {
    TempDir pipes;
    const auto fifo = pipes / "record";
    // The FIFO has to exist before the installer runs, or the shell's > would create an ordinary
    // file and the reader would have nothing to wait on.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    UpdaterRig rig;
    const std::string installer = recording_installer(fifo);
    rig.server.set_installer(installer);
    rig.publish(shell_manifest("1.0.3", kNewBuild, rig.server.url("/setup"), installer));
    rig.start_installer = shell::start_detached;
    auto updater = rig.make();
    ASSERT_EQ(check(*updater).code, "UPDATE_AVAILABLE");
    ASSERT_EQ(download(*updater).code, "DOWNLOADED");

    EXPECT_EQ(outcome_of([&](const Completion& done) { updater->installUpdate(done); }), (Outcome{"STARTED", ""}));
    const std::string record = read_file(fifo);  // blocks until the installer has written
    EXPECT_EQ(record.substr(0, record.find("sid:")),
              "arg:/VERYSILENT\narg:/SUPPRESSMSGBOXES\narg:/NORESTART\narg:/SP-\narg:/RESTARTAPPLICATIONS\n");
    EXPECT_NE(record.find("stdin:/dev/null\n"), std::string::npos) << record;
    const auto sid_at = record.find("sid:") + 4;
    // stoll stops at the newline after the number. A session id unlike the test's own shows that
    // the installer was started in another session.
    EXPECT_NE(std::stoll(record.substr(sid_at)), static_cast<long long>(::getsid(0))) << record;
    struct stat info {};
    ASSERT_EQ(::stat(updater->installer_path().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read, write and execute for the
    // owner and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ShellUpdateInstall, StartsNothingUnverified) {
    struct Case {
        const char* name;
        std::function<void(Offered&)> after_download;
        std::string pending_after;  // "kept" or ""
    };
    const Case cases[] = {
        {"the file changed after the download",
         [](Offered& o) { write_file(o.updater->installer_path(), "#!/bin/sh\necho replaced\n"); }, ""},
        {"a restart without a new check",
         [](Offered& o) {
             // The old updater is gone before its successor is made on the same rig. The successor
             // has done no check, so install is refused although the saved path stays.
             o.updater.reset();
             o.updater = o.rig.make();
         },
         "kept"},
        {"the file deleted", [](Offered& o) { std::filesystem::remove(o.updater->installer_path()); }, ""},
    };
    for (const Case& c : cases) {
        Offered offered("/setup");
        int starts = 0;
        offered.rig.start_installer = [&](const std::filesystem::path&, const std::vector<std::string>&, std::string&) {
            ++starts;
            return true;
        };
        ASSERT_EQ(download(*offered.updater).code, "DOWNLOADED") << c.name;
        c.after_download(offered);
        EXPECT_EQ(outcome_of([&](const Completion& done) { offered.updater->installUpdate(done); }),
                  (Outcome{"NO_PENDING_UPDATE", ""}))
            << c.name;
        EXPECT_EQ(starts, 0) << c.name;
        // "kept" is only a marker: the real path belongs to each fixture and is not known when the
        // table is built.
        const std::string expected =
            c.pending_after == "kept" ? offered.updater->installer_path().string() : std::string();
        EXPECT_EQ(offered.rig.state()["pending_local_path"], expected) << c.name;
    }
}

TEST(ShellUpdateInstall, AnOfferKeepsOnlyTheInstallerOfItsOwnDigest) {
    Offered offered("/setup");
    ASSERT_EQ(download(*offered.updater).code, "DOWNLOADED");
    const std::string path = offered.updater->installer_path().string();

    // A repeated check of an unchanged release must not throw away the finished download.
    EXPECT_EQ(check(*offered.updater).code, "UPDATE_AVAILABLE");
    EXPECT_EQ(offered.rig.state()["pending_local_path"], path) << "the same release keeps its installer";

    const std::string newer = installer_bytes(1000, 'z');
    // Only the manifest changes; the server still holds the old installer. That is enough, as the
    // test checks again but does not download again.
    offered.rig.publish(shell_manifest("1.0.4", kNewBuild + 1, offered.rig.server.url("/setup"), newer));
    EXPECT_EQ(check(*offered.updater), (Outcome{"UPDATE_AVAILABLE", "1.0.4"}));
    EXPECT_EQ(offered.rig.state()["pending_local_path"], "");
    EXPECT_EQ(UpdaterRig::status(*offered.updater)["pending_size"], 0);
    EXPECT_EQ(outcome_of([&](const Completion& done) { offered.updater->installUpdate(done); }).code,
              "NO_PENDING_UPDATE");
}

}  // namespace
}  // namespace vantri::test
