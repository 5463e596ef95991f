/*
 * Carries one SQL statement from preparation to return: the constructor borrows it, bind calls
 * fill its parameters, step or run executes it, column readers take values from the current row,
 * and the destructor hands it back. A failing prepare, bind or step becomes an exception carrying
 * the connection's error text, which a later call on that connection could replace.
 */
#include "core/db/stmt.h"

#include <sqlite3.h>

#include "core/app_error.h"
#include "core/db/sql_exec.h"

namespace vantri {

namespace {

[[noreturn]] void raise_step_error(sqlite3* db, int rc) {
    throw sqlite_failure(db, rc, "DB_STEP", "SQL 执行失败: " + sqlite_error_text(db));
}

}  // namespace

Stmt::Stmt(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = borrow_statement(db, sql, lease_);
    // A throwing constructor skips the destructor, so this path relies on a failed borrow leaving
    // nothing in the lease to hand back.
    if (rc != SQLITE_OK) {
        throw sqlite_failure(db, rc, "DB_PREPARE", "SQL 准备失败: " + sqlite_error_text(db) + " | " + std::string(sql));
    }
    stmt_ = lease_.stmt;
}

Stmt::~Stmt() {
    if (stmt_ != nullptr) return_statement(lease_);
}

Stmt& Stmt::bind_int(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value), "绑定整数参数");
    return *this;
}

Stmt& Stmt::bind_int_or_null(int index, std::optional<std::int64_t> value) {
    if (value) return bind_int(index, *value);
    check_bind(sqlite3_bind_null(stmt_, index), "绑定整数参数");
    return *this;
}

Stmt& Stmt::bind_text(int index, std::string_view value) {
    const int rc = value.data() == nullptr
                       ? sqlite3_bind_null(stmt_, index)
                       : sqlite3_bind_text64(stmt_, index, value.data(), value.size(),
                                             SQLITE_TRANSIENT, SQLITE_UTF8);
    check_bind(rc, "绑定文本参数");
    return *this;
}

bool Stmt::step() {
    // Stepping again after false makes SQLite run the statement from its start with the same
    // bindings.
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    raise_step_error(db_, rc);
}

void Stmt::run() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) raise_step_error(db_, rc);
}

int Stmt::column_count() const { return sqlite3_column_count(stmt_); }

std::int64_t Stmt::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::optional<std::int64_t> Stmt::column_optional_int(int col) const {
    if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt_, col);
}

std::string Stmt::column_text(int col) const {
    // The text is fetched before its byte count, because fetching may convert the value to UTF-8
    // and change its length; the count also keeps embedded zero bytes.
    const auto* text = sqlite3_column_text(stmt_, col);
    if (text == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

void Stmt::check_bind(int rc, const char* label) {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw AppError("DB_ERROR", std::string(label) + ": " + sqlite_error_text(db_));
}

}  // namespace vantri
