// A file held open, and whether its name still names it unchanged: on POSIX and (under
// Wine) on Windows.
#include "platform/held_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>
#include <vector>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;

TEST(HeldFile, TellsWhetherItsNameStillNamesItUnchanged) {
    TempDir dir;
    const fs::path file = dir / "copy.db";
    write_file(file, std::string(4096, 'a'));
    std::error_code ec;
    platform::HeldFile held = platform::HeldFile::open(file, ec);
    ASSERT_FALSE(ec) << ec.message();
    const platform::FileIdentity opened = held.identity();
    EXPECT_EQ(opened.size, 4096u);
    EXPECT_TRUE(held.named_by(file));

    // Written to: the name names it, but no longer as it was.
    {
        std::ofstream out(file, std::ios::app | std::ios::binary);
        out << "more";
    }
    EXPECT_NE(held.identity(), opened);
    EXPECT_EQ(held.identity().size, 4100u);

    // Moved away and another file of the same content put in its place.
    fs::rename(file, dir / "moved.db");
    fs::copy_file(dir / "moved.db", file);
    EXPECT_FALSE(held.named_by(file));
    EXPECT_TRUE(held.named_by(dir / "moved.db"));
    EXPECT_FALSE(held.named_by(dir / "missing.db"));
    held.close();
    EXPECT_FALSE(held.is_open());
    EXPECT_FALSE(held.named_by(dir / "moved.db"));
}

TEST(HeldFile, HoldsOnlyARegularFileAndNeverWaitsOnAnythingElse) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    std::vector<fs::path> refused{dir / "folder"};
#ifndef _WIN32
    write_file(dir / "file", "x");
    fs::create_symlink(dir / "file", dir / "link");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    refused.insert(refused.end(), {dir / "link", dir / "pipe"});
#endif
    for (const fs::path& name : refused) {
        SCOPED_TRACE(name.string());
        std::error_code ec;
        const platform::HeldFile held = platform::HeldFile::open(name, ec);
        EXPECT_FALSE(held.is_open());
        EXPECT_TRUE(ec);
    }
    std::error_code ec;
    EXPECT_FALSE(platform::HeldFile::open(dir / "missing", ec).is_open());
    EXPECT_TRUE(ec);
}
