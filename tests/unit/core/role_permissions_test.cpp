#include "core/role_permissions.h"

#include "support/migrated_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using Names = std::vector<std::string>;

namespace {

// Roles of the test's own, beside whatever the schema seeds.
void add_roles(test::MigratedDb& m) {
    m.exec(R"(
INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at) VALUES
  (10, 'root', '全部', 0, '', ''), (11, 'clerk', '录入', 0, '', ''), (12, 'idle', '无权', 0, '', '');
INSERT INTO app_role_permission (role_id, permission) VALUES
  (10, '*'), (11, 'item.write'), (11, 'document.read'), (11, 'cost.adjust');
)");
}

}  // namespace

TEST(RolePermissions, WildcardGrantsEveryNameAndOthersExactNames) {
    test::MigratedDb m;
    add_roles(m);
    load_role_permissions(m.db());

    EXPECT_TRUE(role_has_permission("root", "item.read"));
    EXPECT_TRUE(role_has_permission("root", "something.added.later"));
    EXPECT_TRUE(role_has_permission("clerk", "item.write"));
    EXPECT_FALSE(role_has_permission("clerk", "item.read"));
    EXPECT_FALSE(role_has_permission("clerk", "Item.write"));  // case-sensitive
    EXPECT_FALSE(role_has_permission("clerk", "*"));
    EXPECT_EQ(role_permissions("root"), Names{"*"});
    EXPECT_EQ(role_permissions("clerk"), (Names{"cost.adjust", "document.read", "item.write"}));
}

TEST(RolePermissions, UnknownEmptyAndPermissionlessRolesHaveNothing) {
    test::MigratedDb m;
    add_roles(m);
    load_role_permissions(m.db());
    for (const char* role : {"", "nobody", "Root", "idle"}) {
        EXPECT_FALSE(role_exists(role)) << role;
        EXPECT_FALSE(role_has_permission(role, "item.read")) << role;
        EXPECT_TRUE(role_permissions(role).empty()) << role;
    }
    EXPECT_TRUE(role_exists("clerk"));
}

TEST(RolePermissions, LoadingReplacesWhatAnEarlierLoadHeld) {
    test::MigratedDb m;
    add_roles(m);
    load_role_permissions(m.db());
    ASSERT_TRUE(role_exists("clerk"));

    test::MigratedDb other;
    load_role_permissions(other.db());
    EXPECT_FALSE(role_exists("clerk"));
    EXPECT_FALSE(role_has_permission("root", "item.read"));
}
