#include "maintenance/restore/backup_content.h"

#include "core/app_error.h"
#include "core/db/sql_exec.h"
#include "core/sha256.h"
#include "platform/sha256_hasher.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vantri {

namespace {

struct StatementCloser {
    void operator()(sqlite3_stmt* st) const { sqlite3_finalize(st); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Call it straight after the failing step: the text comes from the connection, where a later call
// may replace it.
AppError read_failure(sqlite3* conn, int rc) {
    return sqlite_failure(conn, rc, "DB_STEP", "无法读取备份内容：" + sqlite_error_text(conn));
}

// A statement of its own (not the connection's cache: one per table, used once); empty
// when it does not compile and `may_fail`.
Statement prepare(sqlite3* conn, const std::string& sql, bool may_fail = false) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(conn, sql.c_str(), -1, &raw, nullptr);
    // Owned before `rc` is looked at, so every way out finalizes it; after a failed compile it is
    // null and the closer does not run.
    Statement st(raw);
    if (rc != SQLITE_OK) {
        if (may_fail) return {};
        throw sqlite_failure(conn, rc, "DB_PREPARE", "无法读取备份内容：" + sqlite_error_text(conn));
    }
    return st;
}

class Digest {
public:
    void tag(char t) { hasher_.update(&t, 1); }
    // Least significant byte first, by shifts, whatever the machine's own order: 258 gives 02 01
    // and six zero bytes.
    void number(std::uint64_t n) {
        unsigned char bytes[8];
        for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(n >> (8 * i));
        hasher_.update(bytes, sizeof bytes);
    }
    // The length goes first so that neighbouring values cannot run together: "ab","c" is hashed as
    // 2 ab 1 c, but "a","bc" as 1 a 2 bc. SQLite gives a null pointer for an empty blob, which the
    // size test keeps from the hasher.
    void bytes(const void* data, std::size_t size) {
        number(size);
        if (size > 0) hasher_.update(data, size);
    }
    void text(std::string_view t) { bytes(t.data(), t.size()); }

    // Every row the statement gives, each value with its type.
    void rows(sqlite3* conn, sqlite3_stmt* st) {
        const int columns = sqlite3_column_count(st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            // Marks where a row starts: two rows of one NULL give r n r n e, one row of two NULLs
            // gives r n n e.
            tag('r');
            for (int c = 0; c < columns; ++c) value(st, c);
        }
        if (rc != SQLITE_DONE) throw read_failure(conn, rc);
        // Closes the result, so an empty table still leaves a mark and rows cannot pass for those
        // of the next table.
        tag('e');
    }

    std::string finish() { return sha256_hex(hasher_.finish()); }

private:
    void value(sqlite3_stmt* st, int c) {
        switch (sqlite3_column_type(st, c)) {
            case SQLITE_INTEGER:
                tag('i');
                number(static_cast<std::uint64_t>(sqlite3_column_int64(st, c)));
                break;
            case SQLITE_FLOAT: {
                tag('f');
                const double d = sqlite3_column_double(st, c);
                hasher_.update(&d, sizeof d);
                break;
            }
            case SQLITE_TEXT:
                tag('t');
                bytes(sqlite3_column_text(st, c), static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                break;
            case SQLITE_BLOB:
                tag('b');
                bytes(sqlite3_column_blob(st, c), static_cast<std::size_t>(sqlite3_column_bytes(st, c)));
                break;
            default:
                // NULL is its tag alone, distinct from empty text, which is 't' and a length of
                // zero.
                tag('n');
        }
    }

    platform::Sha256Hasher hasher_;
};

// A table name cannot be bound as a parameter, so it is quoted as an identifier with inner quotes
// doubled: a"b becomes "a""b".
std::string sql_name(std::string_view name) {
    std::string q = "\"";
    for (const char ch : name) {
        q += ch;
        if (ch == '"') q += '"';
    }
    return q + "\"";
}

}  // namespace

std::string content_digest(sqlite3* conn) {
    Digest digest;
    for (const char* pragma : {"PRAGMA user_version;", "PRAGMA application_id;"}) {
        const Statement st = prepare(conn, pragma);
        digest.rows(conn, st.get());
    }
    std::vector<std::string> tables;
    {
        const Statement st =
            prepare(conn, R"(SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name, type;)");
        digest.rows(conn, st.get());
        // rows() has run the listing to its end for the digest; it is rewound to be walked again
        // for the table names.
        sqlite3_reset(st.get());
        int rc;
        while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
            const auto text = [&](int c) {
                // The SQL text is NULL for the indexes SQLite makes itself, and a null pointer
                // must not reach std::string.
                const unsigned char* t = sqlite3_column_text(st.get(), c);
                return t == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(t));
            };
            // A virtual table's rows are its module's, not the file's (its shadow tables are read).
            if (text(0) == "table" && !text(3).starts_with("CREATE VIRTUAL")) tables.push_back(text(1));
        }
        if (rc != SQLITE_DONE) throw read_failure(conn, rc);
    }
    for (const std::string& table : tables) {
        digest.text(table);
        // A table without rowid is read in the order of its primary key, as it is stored.
        Statement st = prepare(conn, "SELECT _rowid_, * FROM " + sql_name(table) + " ORDER BY _rowid_;", true);
        // Without a rowid the first query does not compile and comes back empty; a failure of this
        // second one raises.
        if (!st) st = prepare(conn, "SELECT * FROM " + sql_name(table) + ";");
        digest.rows(conn, st.get());
    }
    return digest.finish();
}

}  // namespace vantri
