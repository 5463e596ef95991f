// The system's file sync: what each call does to the files, on POSIX and (under Wine) on
// Windows.
#include "platform/file_sync.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(FileSync, RenameOverReplacesTheTargetAndAFailedOneLeavesItAlone) {
    TempDir dir;
    platform::FileSync& sync = platform::system_file_sync();
    write_file(dir / "new", "new text");
    write_file(dir / "target", "old text");
    EXPECT_FALSE(sync.flush_file(dir / "new"));
    bool renamed = false;
    EXPECT_FALSE(sync.rename_over(dir / "new", dir / "target", renamed));
    EXPECT_TRUE(renamed);
    EXPECT_EQ(read_file(dir / "target"), "new text");
    EXPECT_FALSE(fs::exists(dir / "new"));

    // A rename that fails says it did not rename, whatever its error.
    EXPECT_TRUE(sync.rename_over(dir / "missing", dir / "target", renamed));
    EXPECT_FALSE(renamed);
    EXPECT_EQ(read_file(dir / "target"), "new text");
    EXPECT_TRUE(sync.flush_file(dir / "missing"));
    EXPECT_FALSE(platform::flush_file_to_disk(dir / "missing"));
}

TEST(FileSync, FlushesAFolderAndAFileInIt) {
    TempDir dir;
    write_file(dir / "a" / "file", "text");
    platform::FileSync& sync = platform::system_file_sync();
    EXPECT_FALSE(sync.flush_file(dir / "a" / "file"));
    EXPECT_FALSE(sync.flush_directory(dir / "a"));
    EXPECT_TRUE(platform::flush_file_to_disk(dir / "a" / "file"));
    EXPECT_EQ(platform::folder_of(fs::path("bare")), fs::path("."));
    EXPECT_EQ(&platform::file_sync(), &sync);
}
