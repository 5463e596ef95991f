/*
 * Copies the role grants from the database into a map of sets and answers permission questions
 * from memory. Loading fills a separate map and swaps it in only once the read has succeeded.
 * Lookups go through find_role without a lock, so a load must not overlap with them.
 */
#include "core/role_permissions.h"

#include "core/db/db.h"
#include "core/db/stmt.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace vantri {

namespace {

// Transparent hashing lets lookups take a string_view without building a string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using PermissionSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;
using RolePermissionMap = std::unordered_map<std::string, PermissionSet, TextHash, std::equal_to<>>;

RolePermissionMap& role_permission_cache() {
    static RolePermissionMap cache;
    return cache;
}

// The result points into the cache and dangles after the next load, which destroys the old map.
const PermissionSet* find_role(std::string_view role) {
    const auto& cache = role_permission_cache();
    auto it = cache.find(role);
    return it == cache.end() ? nullptr : &it->second;
}

}  // namespace

void load_role_permissions(Db& db) {
    RolePermissionMap loaded;
    db.read([&](sqlite3* c) {
        // The inner join gives no row for a role without grants, so role_exists is false for it.
        Stmt st(c, R"(SELECT r.code, p.permission FROM app_role r JOIN app_role_permission p ON p.role_id = r.id;)");
        while (st.step()) loaded[st.column_text(0)].insert(st.column_text(1));
    });
    role_permission_cache().swap(loaded);
}

bool role_exists(std::string_view role) { return find_role(role) != nullptr; }

bool role_has_permission(std::string_view role, std::string_view permission) {
    const PermissionSet* set = find_role(role);
    if (!set) return false;
    return set->contains(std::string_view("*")) || set->contains(permission);
}

std::vector<std::string> role_permissions(std::string_view role) {
    const PermissionSet* set = find_role(role);
    if (!set) return {};
    std::vector<std::string> names(set->begin(), set->end());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vantri
