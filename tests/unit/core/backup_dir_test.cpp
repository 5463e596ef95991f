/*
 * Checks that an empty setting means backups under the data directory, a relative one is appended
 * unresolved, and an absolute one replaces it.
 */
#include "core/backup_dir.h"

#include <gtest/gtest.h>

using vantri::resolve_backup_dir;

TEST(ResolveBackupDir, EmptyRelativeAndAbsolute) {
    EXPECT_EQ(resolve_backup_dir("/data", ""), "/data/backups");
    EXPECT_EQ(resolve_backup_dir("/data", "bk"), "/data/bk");
    EXPECT_EQ(resolve_backup_dir("/data", "../shared/bk"), "/data/../shared/bk");
    EXPECT_EQ(resolve_backup_dir("rel/data", "bk"), "rel/data/bk");
    EXPECT_EQ(resolve_backup_dir("/data", "/mnt/backups"), "/mnt/backups");
}
