/*
 * Checks write_private_file by reading back bytes and permission bits after each write in a
 * temporary directory. A free name and an existing wide file must both end up with exactly the new
 * text and mode 0600. A symbolic link and a missing parent directory must be refused.
 */
#include "platform/private_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace vantri;

namespace {

// Binary mode keeps the bytes exact; a file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    EXPECT_EQ(read_all(file), "abc");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, ExistingWideFileIsNarrowedAndTruncated) {
    test::TempDir dir;
    const auto file = dir / ".secret";
    // The temporary stream closes at the end of this statement, so the old text is on disk before
    // the mode changes and the file is written again.
    std::ofstream(file) << "a much longer old content";
    ::chmod(file.c_str(), 0666);
    EXPECT_TRUE(write_private_file(file, "new").written);
    EXPECT_EQ(read_all(file), "new");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(PrivateFile, RefusesASymbolicLinkAndAMissingDirectory) {
    test::TempDir dir;
    std::ofstream(dir / "target") << "keep";
    std::filesystem::create_symlink(dir / "target", dir / "link");
    EXPECT_FALSE(write_private_file(dir / "link", "x").written);
    EXPECT_EQ(read_all(dir / "target"), "keep");
    EXPECT_FALSE(write_private_file(dir / "missing" / "f", "x").written);
}
