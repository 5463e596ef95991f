// The updater's timing on a clock the test moves: the background check's first pass and
// the day between passes, and the prefetch's repetitions after a failed download (a
// stand-in curl first on PATH that always fails), with what a stop or a cancel does to them.
#include "core/logger.h"
#include "maintenance/update/updater.h"
#include "support/eventually.h"
#include "support/fake_env.h"
#include "support/files.h"
#include "support/migrated_db.h"
#include "support/scoped_env.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gmock/gmock.h>

namespace vantri {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using ::testing::StartsWith;

int count_of(const fs::path& file, const std::string& text) {
    const std::string all = test::read_file(file);
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

class UpdaterTiming : public ::testing::Test {
protected:
    void SetUp() override {
        init_logger({.dir = logs.path()});
        fs::create_directories(root() / "bin");
        // Counts its runs and fails as an unreachable server would.
        test::write_stand_in(root() / "bin", "curl",
                             {.count = root() / "curl.count", .error_text = "curl: (7) Failed to connect", .exit_code = 7});
        path.prepend_path(root() / "bin");
        info.mode = "server";
        info.data_dir = (root() / "data").string();
        info.version = "1.0.2";
        // Nothing creates this file, so each check fails on reading it and leaves the log line
        // that passes() counts.
        info.update_manifest_file = (root() / "missing-manifest.json").string();
        updater.configure(info);
    }
    void TearDown() override {
        // Stopping comes first, so that the log is still open for what the updater writes while it
        // ends.
        updater.stop();
        close_logger();
    }

    fs::path root() const { return dir.path(); }
    // Matches the log text exactly: if the updater's wording changes, this stays at 0.
    int passes() const { return count_of(logs / "app.log", "更新：后台自动检查未通过（UPDATE_MANIFEST_UNREADABLE）"); }
    int curl_runs() const { return count_of(root() / "curl.count", "run"); }

    // A prefetch of release 1.0.3, which the stand-in curl never delivers.
    void start_prefetch() {
        UpdateManifest manifest;
        manifest.version = "1.0.3";
        manifest.build = test::kNextBuild;
        manifest.url = "https://updates.example/p/vantri.zip";
        manifest.size = 100;
        ASSERT_TRUE(updater.start_download(updater.config(), (root() / "manifest.json").string(), manifest, true));
    }

    test::TempDir dir;
    test::TempDir logs;
    test::ScopedEnv path;
    test::MigratedDb mdb;
    test::FakeEnv env;
    ServerInfo info;
    // Declared last and so destroyed first, before the database, clock, PATH and directories it
    // works with.
    Updater updater{mdb.db(), env};
};

TEST_F(UpdaterTiming, TheFirstCheckComesAfter30SecondsAndEachNextOneAfter22To26Hours) {
    updater.start_background_check();
    ASSERT_TRUE(env.await_waiters(1));
    env.advance(seconds(29));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(passes(), 0);
    env.advance(seconds(1));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(passes(), 1);

    // 22 hours are 79200 seconds, so this stops one second short.
    env.advance(seconds(79199));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(passes(), 1) << "never before 22 hours";
    int waited = 79199;
    // The wait may end anywhere in the range, so the clock goes on by single seconds up to 26
    // hours (93600). A pass due at 80000 ends the loop after 801 steps with waited at 80000.
    while (passes() == 1 && waited < 93600) {
        env.advance(seconds(1));
        ++waited;
        ASSERT_TRUE(env.await_waiters(1));
    }
    EXPECT_EQ(passes(), 2) << "by 26 hours";
    EXPECT_GE(waited, 79200);

    updater.stop();  // wakes the waiting thread at once
    EXPECT_TRUE(env.await_waiters(0));
    EXPECT_EQ(passes(), 2);
}

TEST_F(UpdaterTiming, APrefetchTriesThreeTimes60And600SecondsApart) {
    start_prefetch();
    // The first attempt needs no clock step: the wait seen here is the one after its failure, so
    // curl has already run once.
    ASSERT_TRUE(env.await_waiters(1));
    DownloadState state = updater.download_state();
    EXPECT_EQ(state.state, "running");
    EXPECT_THAT(state.message, StartsWith("第 1 次下载失败，稍后自动重试：下载安装包失败："));
    EXPECT_EQ(curl_runs(), 1);

    env.advance(seconds(59));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(curl_runs(), 1);
    env.advance(seconds(1));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(curl_runs(), 2);
    EXPECT_THAT(updater.download_state().message, StartsWith("第 2 次下载失败，稍后自动重试：下载安装包失败："));

    env.advance(seconds(599));
    ASSERT_TRUE(env.await_waiters(1));
    EXPECT_EQ(curl_runs(), 2);
    env.advance(seconds(1));
    // No wait follows the third failure, so the end shows in the state and not in a waiter.
    ASSERT_TRUE(test::eventually([&] { return updater.download_state().state != "running"; }));
    state = updater.download_state();
    EXPECT_EQ(state.state, "failed");
    EXPECT_EQ(state.code, "UPDATE_DOWNLOAD_FAILED");
    EXPECT_THAT(state.message, StartsWith("下载安装包失败："));
    EXPECT_EQ(curl_runs(), 3);
    EXPECT_TRUE(env.await_waiters(0));
}

TEST_F(UpdaterTiming, AStopOrACancelDuringTheWaitEndsThePrefetchAtOnce) {
    // The cancel round runs first, which also shows that a cancelled updater accepts a new
    // prefetch.
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stop" : "cancel");
        start_prefetch();
        ASSERT_TRUE(env.await_waiters(1));
        if (stop) {
            updater.stop();
        } else {
            EXPECT_TRUE(updater.cancel_download());
        }
        // The clock has not moved, so only the stop or cancel can have ended the 60-second wait.
        ASSERT_TRUE(test::eventually([&] { return updater.download_state().state != "running"; }));
        const DownloadState state = updater.download_state();
        EXPECT_EQ(state.state, "canceled");
        EXPECT_EQ(state.code, "UPDATE_DOWNLOAD_CANCELED");
        EXPECT_EQ(state.message, stop ? "服务正在停止，已中止后台下载" : "已取消下载");
        EXPECT_EQ(curl_runs(), 1) << "no attempt after the wait was ended";
        // Lets the second round count from nothing; otherwise it would find 2 runs.
        std::filesystem::remove(root() / "curl.count");
    }
}

}  // namespace
}  // namespace vantri
