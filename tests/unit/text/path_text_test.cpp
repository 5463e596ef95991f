#include "core/text/path_text.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace vantri;
using vantri::test::TempDir;

// The texts of this program are UTF-8; a file made under a name from one is found again
// under the same bytes, whatever the platform's own encoding of names.
TEST(PathText, ChineseNamesReachTheFileSystemAndComeBackUnchanged) {
    TempDir tmp;
    for (const std::string name : {"数据 2026", "备份-2026年1月.db", "ascii.txt"}) {
        const std::filesystem::path file = tmp.path() / path_from_utf8(name);
        std::ofstream(file) << "x";
        ASSERT_TRUE(std::filesystem::exists(file)) << name;
        bool listed = false;
        for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) {
            listed = listed || path_to_utf8(entry.path().filename()) == name;
        }
        EXPECT_TRUE(listed) << name;
        const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
        EXPECT_EQ(path_to_utf8(file), path_to_utf8(tmp.path()) + separator + name);
    }
}

TEST(PathText, AFolderAndItsFileJoinAsTheirTextsDo) {
    const std::filesystem::path joined = path_from_utf8("数据 2026") / path_from_utf8("app.db");
    EXPECT_EQ(path_to_utf8(joined.parent_path()), "数据 2026");
    EXPECT_EQ(path_to_utf8(joined.filename()), "app.db");
    EXPECT_EQ(path_from_utf8(""), std::filesystem::path());
}
