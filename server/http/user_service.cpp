#include "http/user_service.h"

#include "core/app_error.h"
#include "core/stmt.h"

#include <optional>

namespace vantri {

namespace {

constexpr std::string_view kUserColumns =
    R"(SELECT u.id, u.username, u.display_name, r.code, u.status, u.must_change_password, u.created_at, u.updated_at
FROM app_user u JOIN app_role r ON r.id = u.role_id)";

UserRow read_user(const Stmt& stmt) {
    return UserRow{stmt.column_int(0),      stmt.column_text(1),      stmt.column_text(2), stmt.column_text(3),
                   stmt.column_int(4) != 0, stmt.column_int(5) != 0, stmt.column_text(6), stmt.column_text(7)};
}

}  // namespace

UserRow UserService::get(std::int64_t id) const {
    std::optional<UserRow> row;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, std::string(kUserColumns) + R"( WHERE u.id = ? AND u.is_deleted = 0 LIMIT 1;)");
        stmt.bind_int(1, id);
        if (stmt.step()) row = read_user(stmt);
    });
    if (!row) throw AppError("NOT_FOUND", "用户不存在或已删除");
    return *row;
}

UserRow UserService::find_by_username(std::string_view username) const {
    std::optional<UserRow> row;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, std::string(kUserColumns) + R"( WHERE u.username = ? AND u.is_deleted = 0 LIMIT 1;)");
        stmt.bind_text(1, username.data() == nullptr ? std::string_view("") : username);
        if (stmt.step()) row = read_user(stmt);
    });
    if (!row) throw AppError("NOT_FOUND", "用户不存在: " + std::string(username));
    return *row;
}

bool UserService::has_password(std::int64_t id) const {
    bool has = false;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, R"(SELECT password_hash FROM app_user WHERE id = ? AND is_deleted = 0 LIMIT 1;)");
        stmt.bind_int(1, id);
        if (stmt.step()) has = !stmt.column_text(0).empty();
    });
    return has;
}

std::vector<UserRow> UserService::list() const {
    std::vector<UserRow> rows;
    db_.read([&](sqlite3* conn) {
        Stmt stmt(conn, std::string(kUserColumns) + R"( WHERE u.is_deleted = 0 ORDER BY u.id;)");
        while (stmt.step()) rows.push_back(read_user(stmt));
    });
    return rows;
}

}  // namespace vantri
