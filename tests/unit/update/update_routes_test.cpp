// The update routes over a real in-process server: the open check, the status, the
// download worker driven by the routes (a stand-in curl first on PATH), cancel and install.
#include "maintenance/update/update_config.h"
#include "platform/platform_name.h"
#include "platform/process_runner.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/server_fixture.h"
#include "support/small_volume.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

#include <random>

namespace vantri {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The platform is left out on purpose: used alone this is the incomplete query, and the tests
// append "&platform=" for a full one.
constexpr const char* kOpenCheck =
    "/api/update/check?current_version=1.0.2&build=202611190000&channel=stable&schema_version=40";

// A test calls configure_release first, because it only prepares files and sets adjust_info, and
// then start_server. Tests that need other settings wrap adjust_info in between.
class UpdateRoutes : public test::ServerFixture {
protected:
    // Serves a signed 1.0.3 manifest from a file and its package through a stand-in curl.
    void configure_release(std::vector<test::ZipItem> items = {{"vantri-server", "#!/bin/sh\n"}}) {
        fs::create_directories(files.path() / "bin");
        signer.write_public_key(files.path() / "key.pub");
        package = test::make_zip(items);
        test::write_file(files.path() / "served.bin", package);
        test::write_file(files.path() / "manifest.json",
                         signer.sign(test::release_manifest("https://u.example/p/vantri-server.zip", package)).dump());
        test::write_stand_in(files.path() / "bin", "curl", {.serves = files.path() / "served.bin"});
        env.prepend_path(files.path() / "bin");
        const std::string python = test::verifier_python(files.path() / "bin");
        // The hook runs after this function has returned, so the local python is captured by
        // value; a reference to it would dangle.
        adjust_info = [this, python](ServerInfo& info) {
            info.update_manifest_file = (files.path() / "manifest.json").string();
            info.update_public_key_file = (files.path() / "key.pub").string();
            info.update_verifier_python = python;
            info.update_verifier_script = test::verifier_script().string();
        };
    }

    test::TempDir files;
    test::UpdateSigner signer;
    test::ScopedEnv env;
    std::string package;
};

TEST_F(UpdateRoutes, TheOpenCheckNeedsNoSessionButAFullQuery) {
    start_server();
    const auto missing = client().get(kOpenCheck);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body,
              R"({"code":"UPDATE_QUERY_INVALID","message":"需要 current_version、build、channel、platform、schema_version"})");
    // All five fields are present here, but a build of 0 is refused like a missing one.
    EXPECT_EQ(client().get("/api/update/check?current_version=1.0.2&build=0&channel=stable&schema_version=40&platform=linux").status, 400);
    // An unconfigured server still answers 200 with ok set and latest null, so a client sees "no
    // update" rather than a failure.
    const auto unconfigured = client().get(std::string(kOpenCheck) + "&platform=linux");
    EXPECT_EQ(unconfigured.status, 200);
    EXPECT_EQ(unconfigured.json(), json::parse(R"({"ok":true,"update_available":false,"code":"UPDATE_NOT_CONFIGURED",
        "configured":false,"message":"未配置更新清单（[update] manifest_file / manifest_url）","latest":null})"));

    admin = admin_session();
    // The two refusals differ: a download without configuration is a 400, while cancelling when
    // nothing runs is a 409 about the current state.
    EXPECT_EQ(as_admin("POST", "/api/update/download", "{}").error(),
              "400 UPDATE_NOT_CONFIGURED 未配置更新清单（[update] manifest_file / manifest_url）");
    EXPECT_EQ(as_admin("POST", "/api/update/download/cancel", "{}").error(),
              "409 UPDATE_NOT_DOWNLOADING 当前没有正在进行的下载");
    const json status = as_admin("GET", "/api/update/status").json();
    EXPECT_EQ(status["download"], json::parse(R"({"state":"idle","file":null,"bytes":0,"code":null,"message":null,"at":null})"));
    EXPECT_EQ(status["current"]["platform"], platform::kPlatformName == "Windows" ? "windows" : "linux");
    // Null is a third answer beside true and false: without a manifest there is nothing to compare
    // the running version with.
    EXPECT_EQ(status["up_to_date"], nullptr);
    EXPECT_EQ(status["error"]["code"], "UPDATE_NOT_CONFIGURED");
}

TEST_F(UpdateRoutes, TheOpenCheckAnswersForThePlatformAndBuildAsked) {
    configure_release();
    start_server();
    // The platform is the one this server was built for, which the signed manifest also names. The
    // json is const, so [] needs the key to be present; mandatory_deadline is therefore there with
    // the value null.
    const json offered = client().get(std::string(kOpenCheck) + "&platform=" + kUpdatePlatform).json();
    EXPECT_EQ(offered["update_available"], true);
    EXPECT_EQ(offered["code"], "UPDATE_AVAILABLE");
    EXPECT_EQ(offered["latest"]["version"], "1.0.3");
    EXPECT_EQ(offered["latest"]["url"], "https://u.example/p/vantri-server.zip");
    EXPECT_EQ(offered["latest"]["mandatory_deadline"], nullptr);
    EXPECT_EQ(offered["server_version"], "1.0.2");
    // Version and build are the same as above and only the platform differs. The answer gives the
    // reason and withholds the release details.
    const json macos = client().get(std::string(kOpenCheck) + "&platform=macos").json();
    EXPECT_EQ(macos["update_available"], false);
    EXPECT_EQ(macos["code"], "PLATFORM_MISMATCH");
    EXPECT_EQ(macos["latest"], nullptr);
}

TEST_F(UpdateRoutes, AnAdministratorDownloadsThenMustConfirmTheInstallation) {
    configure_release();
    start_server();
    admin = admin_session();
    // The request returns while the worker is still running, so the outcome has to be read from
    // the status route.
    const json started = as_admin("POST", "/api/update/download", "{}").json();
    EXPECT_EQ(started, json::parse(R"({"ok":true,"state":"running","version":"1.0.3","build":202611190001})"));
    json download;
    // The wait ends on any state other than running, not just on done, so a failed download stops
    // it at once and its details are printed below. The last status read stays in download for the
    // checks that follow.
    ASSERT_TRUE(test::eventually([&] {
        download = as_admin("GET", "/api/update/status").json()["download"];
        return download["state"] != "running";
    }));
    EXPECT_EQ(download["state"], "done") << download.dump();
    // The stored name is version, build and the last part of the package URL joined by hyphens:
    // 1.0.3, 202611190001 and vantri-server.zip.
    EXPECT_EQ(download["file"], "1.0.3-202611190001-vantri-server.zip");
    EXPECT_EQ(download["bytes"], package.size());
    EXPECT_EQ(download["message"], "下载并校验通过");

    const json status = as_admin("GET", "/api/update/status").json();
    EXPECT_EQ(status["latest"]["version"], "1.0.3");
    EXPECT_EQ(status["manifest_source"], "file");
    // Downloading changes nothing about the running server, which is still 1.0.2.
    EXPECT_EQ(status["up_to_date"], false);
    // The package is already there, so the missing confirmation is the sole reason for the
    // refusal. An absent field and an explicit false are treated alike.
    EXPECT_EQ(as_admin("POST", "/api/update/install", "{}").error(), "400 UPDATE_CONFIRM_REQUIRED 安装更新需要二次确认");
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":false})").error(),
              "400 UPDATE_CONFIRM_REQUIRED 安装更新需要二次确认");
    const auto viewer = session_of("reader", "viewer");
    // A viewer gets the same 400 for an incomplete query as a caller without a session. The
    // install is refused with 403 even though it is confirmed, because the role does not allow it.
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/update/check").status, 400);
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/update/install", R"({"confirm":true})").status, 403);
}

// The desktop window's own server is updated with the window: its install route refuses,
// pointing to the window's updater, before it looks at anything or pauses writes.
TEST_F(UpdateRoutes, TheDesktopWindowsServerRefusesToInstallAndPointsToTheWindowsUpdater) {
    configure_release();
    // The hook is copied before it is replaced. If the new one called adjust_info itself, it would
    // call itself without end.
    const auto configure = adjust_info;
    adjust_info = [configure](ServerInfo& info) {
        configure(info);
        info.desktop_window = true;
    };
    start_server();
    admin = admin_session();
    // No package has been downloaded, yet the answer is not UPDATE_PACKAGE_MISSING, so the refusal
    // for the desktop window comes first.
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "409 UPDATE_APPLY_UNSUPPORTED 本服务由桌面窗口启动，随窗口一起更新：请在桌面窗口的「关于与诊断」页「软件更新」中安装新版本");
    EXPECT_FALSE(maintenance.writes_paused());
    EXPECT_EQ(maintenance.holder(), MaintenanceStep::none);
    EXPECT_EQ(stop_hook_runs.load(), 0);
}

TEST_F(UpdateRoutes, InstallingWithoutADownloadedPackageIsRefused) {
    configure_release();
    start_server();
    admin = admin_session();
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "409 UPDATE_PACKAGE_MISSING 安装包不存在，请先下载");
    // An early refusal must leave writes open, otherwise a failed install would stop the server
    // from saving anything.
    EXPECT_FALSE(maintenance.writes_paused());
}

TEST_F(UpdateRoutes, ASignedPackageWithAnUnsafeEntryIsRefusedAtInstallation) {
    // Mode 0120777 marks the entry as a symbolic link, whose content "/bin/sh" is its target.
    // Unpacked, the server program would point outside the staging folder.
    configure_release({{"vantri-server", "/bin/sh", 0120777, false}});
    start_server();
    admin = admin_session();
    ASSERT_EQ(as_admin("POST", "/api/update/download", "{}").status, 200);
    // The download reaches done because the bytes match the signed manifest; the entries inside
    // the archive are judged at installation.
    ASSERT_TRUE(test::eventually(
        [&] { return as_admin("GET", "/api/update/status").json()["download"]["state"] == "done"; }));
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "409 UPDATE_EXTRACT_FAILED 解压安装包失败：安装包含有不安全的条目：vantri-server");
    EXPECT_FALSE(maintenance.writes_paused());
    // A finished download counts as not running, so there is nothing left to cancel.
    EXPECT_EQ(as_admin("POST", "/api/update/download/cancel", "{}").status, 409);
}

TEST_F(UpdateRoutes, AnInstallationThatCannotStartItsScriptLeavesNothingUnpackedAndGoesOnServing) {
    // The entry carries the name of the running program, so the installation gets through
    // unpacking and fails at the later step of writing the script.
    const std::string program = platform::current_program_path().filename().string();
    configure_release({{program, "#!/bin/sh\n"}});
    const auto configure = adjust_info;
    adjust_info = [configure](ServerInfo& info) {
        configure(info);
        info.args = {"vantri-server", "--name", "100%"};  // no script can carry "%"
    };
    start_server();
    admin = admin_session();
    // Another maintenance step holds the claim. As nothing has been downloaded yet, the busy
    // answer also shows that the claim is tested before the package is looked for.
    ASSERT_TRUE(maintenance.claim(MaintenanceStep::restore));
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "409 MAINTENANCE_BUSY 正在进行数据库恢复，请等待程序重启后再试");
    // Without this release the second installation would get the same busy answer and not reach
    // the script.
    maintenance.release();

    ASSERT_EQ(as_admin("POST", "/api/update/download", "{}").status, 200);
    ASSERT_TRUE(test::eventually(
        [&] { return as_admin("GET", "/api/update/status").json()["download"]["state"] == "done"; }));
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "409 UPDATE_APPLY_UNSUPPORTED 无法生成替换脚本：程序路径或启动参数包含不支持的字符");
    // The staging folder lies in updates beside the database and is named after version and build.
    const fs::path staging = mdb.path().parent_path() / "updates" / "staging-1.0.3-202611190001";
    EXPECT_FALSE(fs::exists(staging / program));
    EXPECT_FALSE(maintenance.writes_paused());
    // The failed installation has to give back its own claim too, or later maintenance would be
    // refused as busy.
    EXPECT_EQ(maintenance.holder(), MaintenanceStep::none);
    EXPECT_TRUE(server->is_running());
    EXPECT_EQ(stop_hook_runs.load(), 0) << "nothing was stopped for it";
}

// The data folder on a disk with room for the package but not for the installation's copy
// of it: the installation answers as every full disk does, 507 DISK_FULL, and leaves no
// staging folder.
TEST_F(UpdateRoutes, AnInstallationWhoseCopyOfThePackageFillsTheDiskAnswersAsAFullDisk) {
    const test::SmallVolume volume(1);
    // Where the small volume cannot be mounted, the test is skipped with the reason rather than
    // failed.
    if (!volume.mounted()) GTEST_SKIP() << volume.why();
    // The fixed seed gives the same bytes on each run. Random content hardly compresses, so the
    // archive stays near 700 KiB, and the package with its unpacked copy needs about 1400 KiB.
    std::mt19937 random(92);
    std::string program(700 * 1024, '\0');
    for (char& byte : program) byte = static_cast<char>(random());
    configure_release({{"vantri-server", program, 0100755, false}});
    const auto configure = adjust_info;
    // volume is a local held by reference, so this hook may run only while the test body does.
    adjust_info = [configure, &volume](ServerInfo& info) {
        configure(info);
        info.data_dir = volume.path().string();
    };
    start_server();
    admin = admin_session();
    ASSERT_EQ(as_admin("POST", "/api/update/download", "{}").status, 200);
    json download;
    ASSERT_TRUE(test::eventually([&] {
        download = as_admin("GET", "/api/update/status").json()["download"];
        return download["state"] != "running";
    }));
    // The download must succeed first, otherwise a full disk at that stage could be mistaken for
    // the one expected during installation.
    ASSERT_EQ(download["state"], "done") << download.dump();
    EXPECT_EQ(as_admin("POST", "/api/update/install", R"({"confirm":true})").error(),
              "507 DISK_FULL 磁盘空间不足，本次操作未保存。请清理数据所在磁盘后重试。");
    // The partly written copy must be gone, since it would go on taking up the space that ran out.
    EXPECT_FALSE(fs::exists(volume.path() / "updates" / "staging-1.0.3-202611190001"));
    EXPECT_FALSE(maintenance.writes_paused());
}

}  // namespace
}  // namespace vantri
