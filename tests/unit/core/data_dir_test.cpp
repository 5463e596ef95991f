/*
 * Checks how the data directory is chosen from environment variables, created with private access,
 * and recognised when it lies in a cloud-synced folder, along with the path and file name helpers.
 * Tests that depend on the environment first unset the location variables through ScopedEnv, so
 * that the machine's own settings do not decide the result. Those that touch the disk work inside
 * a TempDir. Failures are compared down to the exact message shown to the user.
 */
#include "core/app_error.h"
#include "core/data_dir.h"
#include "core/file_error_reason.h"
#include "core/text/path_text.h"

#include "support/app_error_of.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantri;
using vantri::test::ScopedEnv;
using vantri::test::TempDir;

namespace {

// Every variable the default data directory and the cloud check read, unset.
void clear_location_variables(ScopedEnv& env) {
    for (const char* name : {"LOCALAPPDATA", "USERPROFILE", "PROGRAMDATA", "XDG_DATA_HOME", "HOME", "OneDrive",
                             "OneDriveConsumer", "OneDriveCommercial"}) {
        env.unset(name);
    }
}

}  // namespace

// Sets the variables from the lowest rank to the highest and leaves the earlier ones in place, so
// each step proves that the new one wins over those before it. A change in the order of lookup
// breaks at least one step.
TEST(DefaultDataDir, FirstSetAndNonEmptyVariableWins) {
    ScopedEnv env;
    clear_location_variables(env);
#if !defined(_WIN32)
    env.set("HOME", "/home/u");
    EXPECT_EQ(default_data_dir(), "/home/u/.local/share/com.kavel.vantri");
    env.set("XDG_DATA_HOME", "/xdg");
    EXPECT_EQ(default_data_dir(), "/xdg/com.kavel.vantri");
#endif
    env.set("PROGRAMDATA", "/pd");
    EXPECT_EQ(default_data_dir(), "/pd/com.kavel.vantri");
    env.set("USERPROFILE", "/profile");
    EXPECT_EQ(default_data_dir(), "/profile/AppData/Local/com.kavel.vantri");
    // Set but empty counts as unset, so the answer stays with USERPROFILE.
    env.set("LOCALAPPDATA", "");
    EXPECT_EQ(default_data_dir(), "/profile/AppData/Local/com.kavel.vantri");
    env.set("LOCALAPPDATA", "/local");
    EXPECT_EQ(default_data_dir(), "/local/com.kavel.vantri");
    // Both sides go through the same UTF-8 conversion, so the comparison does not depend on how
    // the platform stores or separates paths.
    env.set("LOCALAPPDATA", "/用户/张三/数据 2026");
    EXPECT_EQ(path_to_utf8(default_data_dir().parent_path()), path_to_utf8(path_from_utf8("/用户/张三/数据 2026")));
}

TEST(DefaultDataDir, NoBaseDirectoryIsAnError) {
    ScopedEnv env;
    clear_location_variables(env);
    env.set("HOME", "");
    try {
        default_data_dir();
        FAIL() << "expected DATA_DIR_UNAVAILABLE";
    } catch (const AppError& e) {
        EXPECT_EQ(e.code, "DATA_DIR_UNAVAILABLE");
#if defined(_WIN32)
        // HOME and XDG_DATA_HOME are not named here, as they are not looked up on Windows.
        EXPECT_STREQ(e.what(), "无法确定应用数据目录：LOCALAPPDATA、USERPROFILE、PROGRAMDATA 均未设置，请通过 --data 指定数据目录");
#else
        EXPECT_STREQ(e.what(),
                     "无法确定应用数据目录：LOCALAPPDATA、USERPROFILE、PROGRAMDATA、XDG_DATA_HOME、HOME 均未设置，"
                     "请通过 --data 指定数据目录");
#endif
    }
}

TEST(CreateDataDir, CreatesParentsAndAPrivateDirectoryAndKeepsAnExistingOne) {
    TempDir tmp;
    const auto dir = tmp / "a" / "b" / "data";
    // The trailing slash gives the path an empty last part. The mode check below shows that the
    // real directory still ends up private.
    create_data_dir(dir.string() + "/");
    ASSERT_TRUE(std::filesystem::is_directory(dir));
    EXPECT_TRUE(vantri::test::has_mode(dir, 0700));

    // Widens the mode to 0740 on purpose: a second call that set 0700 again would be seen, as
    // would one that emptied the directory.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read);
    vantri::test::write_file(dir / "kept", "x");
    create_data_dir(dir);
    EXPECT_TRUE(vantri::test::has_mode(dir, 0740));
    EXPECT_EQ(vantri::test::read_file(dir / "kept"), "x");
}

TEST(CreateDataDir, AFileInTheWayFailsNamingThePathAndTheReasonInWords) {
    TempDir tmp;
    std::ofstream(tmp / "taken") << "x";
    // The file stands once as the directory itself and once as its parent. Both must give the same
    // reason, though the system may report them differently.
    for (const auto& dir : {tmp / "taken", tmp / "taken" / "data"}) {
        EXPECT_EQ(vantri::test::app_error_of([&] { create_data_dir(dir); }),
                  "DATA_DIR_UNAVAILABLE 无法创建数据目录：" + dir.string() + "（路径上有同名文件，不是目录）");
    }
}

TEST(FileErrorReason, NamesActionableFailuresInWordsAndFallsBackToTheSystemText) {
    EXPECT_EQ(file_error_reason(std::make_error_code(std::errc::permission_denied)), "没有权限");
    EXPECT_EQ(file_error_reason(std::make_error_code(std::errc::no_space_on_device)), "磁盘空间不足");
    EXPECT_EQ(file_error_reason(std::make_error_code(std::errc::read_only_file_system)), "磁盘只读");
    EXPECT_EQ(file_error_reason(std::make_error_code(std::errc::file_exists)), "已有同名文件");
    // An error without wording of its own, so the system's message is expected unchanged.
    const std::error_code other = std::make_error_code(std::errc::device_or_resource_busy);
    EXPECT_EQ(file_error_reason(other), other.message());
}

TEST(CloudSyncService, RecognisesOneDriveAndICloudFolders) {
    TempDir tmp;
    ScopedEnv env;
    clear_location_variables(env);
    const auto root = tmp.path();

    // Also shows that the temporary directory is not itself taken for a synced folder, which the
    // later empty results rely on.
    EXPECT_EQ(cloud_sync_service(root / "plain" / "data"), "");
    EXPECT_EQ(cloud_sync_service(root / "OneDrive"), "OneDrive");
    EXPECT_EQ(cloud_sync_service(root / "ONEDRIVE" / "x"), "OneDrive");
    // The folder name must match as a whole; a name that merely begins with OneDrive does not
    // count.
    EXPECT_EQ(cloud_sync_service(root / "OneDriveBackup" / "x"), "");
    EXPECT_EQ(cloud_sync_service(root / "Library" / "Mobile Documents" / "x"), "iCloud Drive");

    // The root comes from the variable here, and its trailing slash must not spoil the match.
    // "Sync RootX" shares the leading characters but is a different folder, so a plain prefix
    // comparison would be wrong.
    env.set("OneDriveCommercial", (root / "Sync Root").string() + "/");
    EXPECT_EQ(cloud_sync_service(root / "sync root" / "vantri"), "OneDrive");  // letter case ignored
    EXPECT_EQ(cloud_sync_service(root / "Sync Root"), "OneDrive");
    EXPECT_EQ(cloud_sync_service(root / "Sync RootX"), "");
}

TEST(CloudSyncService, FollowsSymbolicLinksIntoASyncedFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows, and MinGW's std::filesystem makes none";
#endif
    TempDir tmp;
    ScopedEnv env;
    clear_location_variables(env);
    std::filesystem::create_directories(tmp / "OneDrive" / "real");
    std::filesystem::create_directory_symlink(tmp / "OneDrive" / "real", tmp / "link");
    // "data" does not exist, so the link has to be resolved in the part of the path that does.
    EXPECT_EQ(cloud_sync_service(tmp / "link" / "data"), "OneDrive");
}

TEST(NormalizePathForCompare, ResolvesDotsAndLowerCases) {
    TempDir tmp;
    std::filesystem::create_directories(tmp / "Dir");
    const std::string base = normalize_path_for_compare(tmp.path());
    // The base goes through the same function, so links or capitals in the temporary path cannot
    // upset the result. "New" does not exist and is still lower-cased and kept.
    EXPECT_EQ(normalize_path_for_compare(tmp / "Dir" / ".." / "Dir" / "." / "New"), base + "/dir/new");
}

TEST(IsSafeFileName, AcceptsPlainNamesOnly) {
    for (const char* name : {"app-20250301-091502-manual.db", "a.b-c_d.db", "x", "备份 三月.db"}) {
        EXPECT_TRUE(is_safe_file_name(name)) << name;
    }
    // Backslashes and drive prefixes are refused on every platform, not only on Windows.
    for (const char* name : {"", ".", "..", "a/b", "/abs.db", "..\\x.db", "sub\\x.db", "C:x.db", "c:backup.db"}) {
        EXPECT_FALSE(is_safe_file_name(name)) << name;
    }
    // Control characters: a NUL would cut the name where the file is opened.
    for (const std::string& name : {std::string("a.db\0.txt", 9), std::string("a\n.db"), std::string("a\t.db"),
                                   std::string("\x1f" "a.db"), std::string("a.db\x7f"), std::string("a\xc2\x85.db")}) {
        // The first name is built with its length of 9, since otherwise it would end at the NUL
        // and become the acceptable "a.db". The last holds U+0085, a control character that takes
        // two bytes in UTF-8. Only the size is printed, as the names do not print cleanly.
        EXPECT_FALSE(is_safe_file_name(name)) << name.size();
    }
}
