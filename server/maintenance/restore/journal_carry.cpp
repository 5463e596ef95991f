#include "maintenance/restore/journal_carry.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/path_text.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

namespace {

struct JournalRow {
    std::string request_id;
    std::int64_t user_id = 0;
    std::string digest;
    std::string method;
    std::string path;
    std::optional<std::int64_t> status;
    std::string answer;
    bool answered = false;
    std::string created_at;
};

std::vector<JournalRow> read_journal(const std::filesystem::path& file) {
    std::vector<JournalRow> rows;
    const Connection conn = open_connection(file, OpenMode::read_only);
    {
        Stmt has(conn.get(), R"(SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = 'request_journal';)");
        if (!has.step()) return rows;
    }
    Stmt st(conn.get(), R"(SELECT request_id, user_id, digest, method, path, status, answer, answer IS NOT NULL, created_at
                           FROM request_journal;)");
    while (st.step()) {
        rows.push_back({st.column_text(0), st.column_int(1), st.column_text(2), st.column_text(3), st.column_text(4),
                        st.column_optional_int(5), st.column_text(6), st.column_int(7) != 0, st.column_text(8)});
    }
    return rows;
}

}  // namespace

std::int64_t carry_request_journal(Db& db, const std::filesystem::path& replaced) {
    std::vector<JournalRow> rows;
    try {
        rows = read_journal(replaced);
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "恢复前的请求日志无法读取，未能带入: " + path_to_utf8(replaced) + " " + e.what());
        return 0;
    }
    std::int64_t carried = 0;
    db.write([&](sqlite3* c) {
        for (const JournalRow& row : rows) {
            Stmt st(c, R"(INSERT OR IGNORE INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at)
                          VALUES (?, ?, ?, ?, ?, ?, ?, ?);)");
            st.bind_text(1, row.request_id).bind_int(2, row.user_id).bind_text(3, row.digest).bind_text(4, row.method);
            st.bind_text(5, row.path).bind_int_or_null(6, row.status);
            st.bind_text(7, row.answered ? std::string_view(row.answer) : std::string_view{});
            st.bind_text(8, row.created_at);
            st.run();
            carried += sqlite3_changes(c);
        }
    });
    log_message(LogLevel::INFO, "恢复前的请求日志已带入 " + std::to_string(carried) + " 条");
    return carried;
}

}  // namespace vantri
