// User accounts of the app_user table. Deleted rows are invisible to every read.
// The built-in administrator is user 1, "admin". Passwords are stored only as
// Argon2id hashes; an empty hash means the user has no password yet.
#pragma once

#include "core/db.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

inline constexpr std::int64_t kBuiltinAdminId = 1;
inline constexpr std::string_view kBuiltinAdminName = "admin";

struct UserRow {
    std::int64_t id = 0;
    std::string username;
    std::string display_name;
    std::string role;  // role code: "admin", "operator", "viewer", ...
    bool active = false;
    bool must_change_password = false;
    std::string created_at;
    std::string updated_at;
};

class UserService {
public:
    explicit UserService(Db& db) : db_(db) {}

    // NOT_FOUND "用户不存在或已删除".
    UserRow get(std::int64_t id) const;
    // Exact, case-sensitive name; NOT_FOUND "用户不存在: " + name.
    UserRow find_by_username(std::string_view username) const;
    // Whether the live user has a non-empty password hash.
    bool has_password(std::int64_t id) const;
    // Every live user (active or not), by id.
    std::vector<UserRow> list() const;

private:
    Db& db_;
};

}  // namespace vantri
