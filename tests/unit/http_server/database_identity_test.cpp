// The database identity the web client keys what it keeps by: one value for one data folder
// however its path is written, another for another folder or another key.
#include "http/database_identity.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

using namespace vantri;
namespace fs = std::filesystem;

TEST(DatabaseIdentity, OneFolderOneIdentityAnotherFolderOrKeyAnother) {
    test::TempDir root;
    fs::create_directories(root / "shop" / "sub");
    fs::create_directories(root / "copy");
    const std::string key(64, 'a');
    const std::string id = database_identity(root / "shop", key);
    EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;

    for (const fs::path& same : {root / "shop" / "", root / "shop" / "sub" / "..", root / "." / "shop"}) {
        EXPECT_EQ(database_identity(same, key), id) << same;
    }
    EXPECT_NE(database_identity(root / "copy", key), id);
    EXPECT_NE(database_identity(root / "shop", std::string(64, 'b')), id);
}
