/*
 * Checks the in-memory lookup of role permissions that load_role_permissions fills from the
 * database. Each test migrates a fresh database, adds or removes rows where it needs to, loads,
 * and only then asks role_exists, role_has_permission or role_permissions. Those three take no
 * database, so what they know is state outside the test's own objects, and a test must load before
 * its first question.
 */
#include "core/role_permissions.h"

#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using Names = std::vector<std::string>;

namespace {

// Roles of the test's own, beside the built-in ones.
void add_roles(test::MigratedDb& m) {
    // Clerk's three permissions go in out of alphabetical order, so the sorted list expected later
    // cannot be mere insertion order. Role 12 gets no permission row at all.
    test::sql_write(m.db(), R"(
INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at) VALUES
  (10, 'root', '全部', 0, '', ''), (11, 'clerk', '录入', 0, '', ''), (12, 'idle', '无权', 0, '', '');
INSERT INTO app_role_permission (role_id, permission) VALUES
  (10, '*'), (11, 'item.write'), (11, 'document.read'), (11, 'cost.adjust');
)");
}

}  // namespace

TEST(RolePermissions, BuiltInRolesHoldTheirGrants) {
    test::MigratedDb m;
    load_role_permissions(m.db());

    EXPECT_EQ(role_permissions("admin"), Names{"*"});
    EXPECT_TRUE(role_has_permission("admin", "audit.read"));
    // No row names this permission. It passes through admin's '*', so a permission added later
    // needs no new row for admin.
    EXPECT_TRUE(role_has_permission("admin", "report.added.later"));
    // The whole list is compared, in alphabetical order, so a migration that gives a built-in role
    // a permission or takes one away must change the list here too.
    EXPECT_EQ(role_permissions("operator"),
              (Names{"customer.read", "customer.write", "document.read", "document.write",
                     "employee.read", "employee.write", "finance.read", "finance.write",
                     "item.read", "item.write", "opening.write", "print.template.read",
                     "print.template.write", "setting.read", "setting.write", "stock.read",
                     "supplier.read", "supplier.write", "unit.read", "unit.write",
                     "warehouse.read", "warehouse.write"}));
    EXPECT_EQ(role_permissions("viewer"),
              (Names{"customer.read", "document.read", "employee.read", "finance.read",
                     "item.read", "print.template.read", "setting.read", "stock.read",
                     "supplier.read", "unit.read", "warehouse.read"}));
    EXPECT_TRUE(role_has_permission("viewer", "setting.read"));
    EXPECT_FALSE(role_has_permission("viewer", "setting.write"));
    EXPECT_TRUE(role_has_permission("operator", "setting.write"));
    for (const char* denied : {"audit.read", "user.read", "user.write", "cost.adjust"}) {
        EXPECT_FALSE(role_has_permission("operator", denied)) << denied;
        EXPECT_FALSE(role_has_permission("viewer", denied)) << denied;
    }
}

TEST(RolePermissions, WildcardGrantsEveryNameAndOthersExactNames) {
    test::MigratedDb m;
    add_roles(m);
    load_role_permissions(m.db());

    EXPECT_TRUE(role_has_permission("root", "item.read"));
    EXPECT_TRUE(role_has_permission("root", "something.added.later"));
    EXPECT_TRUE(role_has_permission("clerk", "item.write"));
    // Writing does not imply reading: clerk holds item.write and is still refused item.read.
    EXPECT_FALSE(role_has_permission("clerk", "item.read"));
    EXPECT_FALSE(role_has_permission("clerk", "Item.write"));  // case-sensitive
    // The star has its meaning as a stored grant, not as a question; clerk holds no '*', so asking
    // for it is refused like another missing name.
    EXPECT_FALSE(role_has_permission("clerk", "*"));
    EXPECT_EQ(role_permissions("root"), Names{"*"});
    EXPECT_EQ(role_permissions("clerk"), (Names{"cost.adjust", "document.read", "item.write"}));
}

TEST(RolePermissions, UnknownEmptyAndPermissionlessRolesHaveNothing) {
    test::MigratedDb m;
    add_roles(m);
    load_role_permissions(m.db());
    // Four ways to have nothing: the empty name, a name with no row, a name that differs from
    // 'root' only in case, and 'idle', which has a role row but no permission. role_exists is
    // false for 'idle' too, so it tells whether a grant was loaded, not whether app_role has the
    // row.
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

    // Ids 2 and 11 are operator and clerk. Their app_role rows stay; losing the last permission
    // row is enough for the next load to forget them, while root and viewer keep theirs.
    test::sql_write(m.db(), "DELETE FROM app_role_permission WHERE role_id IN (2, 11)");
    load_role_permissions(m.db());
    EXPECT_FALSE(role_exists("clerk"));
    EXPECT_FALSE(role_exists("operator"));
    EXPECT_TRUE(role_has_permission("root", "item.read"));
    EXPECT_TRUE(role_has_permission("viewer", "item.read"));
}
