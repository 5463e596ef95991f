// A new private file is made only where no entry stands, and writes what it is given;
// a directory watch answers true until it watches, then only after a change.
#include "platform/directory_watch.h"
#include "platform/new_private_file.h"
#include "support/eventually.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/under_wine.h"

#include <gtest/gtest.h>

using namespace vantri::platform;
using vantri::test::eventually;
using vantri::test::read_file;
using vantri::test::TempDir;
using vantri::test::write_file;

TEST(NewPrivateFile, IsCreatedOnlyWhereTheNameIsFreeAndHoldsWhatWasWritten) {
    TempDir dir;
    const auto file = dir / u8"新 文件.tmp";
    NewPrivateFile made = create_new_private_file(file);
    ASSERT_EQ(made.result, NewFileResult::created) << made.error.message();
    made.file->stream() << "first line\n" << std::string(100000, 'x');
    EXPECT_TRUE(made.file->close());
    EXPECT_FALSE(made.file->error());
    EXPECT_EQ(read_file(file), "first line\n" + std::string(100000, 'x'));

    const NewPrivateFile again = create_new_private_file(file);
    EXPECT_EQ(again.result, NewFileResult::name_taken);
    EXPECT_EQ(read_file(file).size(), 100011u);
    EXPECT_EQ(create_new_private_file(dir / "missing" / "x").result, NewFileResult::failed);
}

TEST(DirectoryWatch, AnswersTrueUntilItWatchesThenOnlyAfterAChange) {
    TempDir dir;
    const auto watched = dir / "backups";
    DirectoryWatch watch(watched);
    EXPECT_TRUE(watch.changed());
    EXPECT_TRUE(watch.changed());  // still missing
    std::filesystem::create_directory(watched);
    EXPECT_TRUE(watch.changed());  // now watching
    EXPECT_FALSE(watch.changed());
    write_file(watched / "a.db", "x");
    EXPECT_TRUE(eventually([&] { return watch.changed(); }));
    std::filesystem::remove(watched / "a.db");
    EXPECT_TRUE(eventually([&] { return watch.changed(); }));
    if (vantri::test::under_wine()) {
        GTEST_SKIP() << "Wine: a folder removed while watched stays in place until the watch is closed";
    }
    std::filesystem::remove(watched);
    EXPECT_TRUE(eventually([&] { return watch.changed(); }));
    EXPECT_TRUE(watch.changed());  // gone: every question answers true
}
