#include "platform/owner_only_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vantri;
using namespace vantri::platform;

namespace {

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace

TEST(PrivateFile, NewFileIsOwnerOnlyAndHoldsExactlyTheText) {
    test::TempDir dir;
    const auto file = dir / ".secret";
    const auto result = write_private_file(file, "abc");
    EXPECT_TRUE(result.written);
    EXPECT_FALSE(result.narrow_error);
    EXPECT_EQ(test::read_file(file), "abc");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, ExistingWideFileIsNarrowedAndTruncated) {
    test::TempDir dir;
    const auto file = dir / ".secret";
    test::write_file(file, "a much longer old content");
    ::chmod(file.c_str(), 0666);
    EXPECT_TRUE(write_private_file(file, "new").written);
    EXPECT_EQ(test::read_file(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, RefusesASymbolicLinkAndAMissingDirectory) {
    test::TempDir dir;
    test::write_file(dir / "target", "keep");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(write_private_file(dir / "link", "x").written);
    EXPECT_EQ(test::read_file(dir / "target"), "keep");
    EXPECT_FALSE(write_private_file(dir / "missing" / "f", "x").written);
}
