// The role-permission cache: role code → permission names, loaded once from the database
// at start-up (before the HTTP server and background threads start) and only read
// afterwards, so the readers take no lock. A role with the permission "*" may do
// everything. Unknown roles, including the empty role of a request without a session,
// have no permission and do not exist. Names compare byte for byte (case-sensitive).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

// Replaces the cache's content with the grants stored in app_role_permission.
// Database errors propagate and leave the cache as it was.
void load_role_permissions(Db& db);

bool role_exists(std::string_view role);

bool role_has_permission(std::string_view role, std::string_view permission);

// The role's permissions in ascending byte order ("*" for admin); empty for an unknown role.
std::vector<std::string> role_permissions(std::string_view role);

}  // namespace vantri
