#include "http/request_journal_cleaning.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "http/remember_token.h"
#include "http/request_journal.h"
#include "http/route_helpers.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace vantri {

namespace {

struct Row {
    std::string request_id;
    std::string digest;
    std::string answer;
    bool answered = false;
};

bool in_schema(sqlite3* c, std::string_view type, std::string_view name) {
    Stmt st(c, R"(SELECT 1 FROM sqlite_schema WHERE type = ? AND name = ?;)");
    st.bind_text(1, type).bind_text(2, name);
    return st.step();
}

std::vector<Row> rows_awaiting_cleaning(sqlite3* c) {
    std::vector<Row> rows;
    if (!in_schema(c, "table", "request_journal")) return rows;
    // Without the partial index (a journal not migrated yet) the table is read whole, once.
    const bool indexed = in_schema(c, "index", "idx_request_journal_unkeyed");
    Stmt st(c, std::string(R"(SELECT request_id, digest, answer, answer IS NOT NULL FROM request_journal )") +
                   (indexed ? "INDEXED BY idx_request_journal_unkeyed " : "") + "WHERE length(digest) = 64;");
    while (st.step()) rows.push_back({st.column_text(0), st.column_text(1), st.column_text(2), st.column_int(3) != 0});
    return rows;
}

}  // namespace

std::int64_t clean_request_journal(Db& db, std::string_view key) {
    std::int64_t cleaned = 0;
    std::int64_t forgotten = 0;
    db.write([&](sqlite3* c) {
        for (Row& row : rows_awaiting_cleaning(c)) {
            const std::string digest = keyed_digest(key, row.digest);
            if (row.answered) {
                nlohmann::json answer = nlohmann::json::parse(row.answer, nullptr, false);
                if (answer.is_object() && answer.contains("remember_token") && answer["remember_token"].is_string() &&
                    forget_local_remember_token(c, answer["remember_token"].get<std::string>(),
                                                "请求日志中留存的本机免输凭据已作废")) {
                    ++forgotten;
                }
                if (answer_without_credentials(answer)) row.answer = json_text(answer);
            }
            Stmt st(c, R"(UPDATE request_journal SET digest = ?, answer = ? WHERE request_id = ?;)");
            st.bind_text(1, digest).bind_text(2, row.answered ? std::string_view(row.answer) : std::string_view{});
            st.bind_text(3, row.request_id);
            st.run();
            ++cleaned;
        }
    });
    if (cleaned > 0) log_message(LogLevel::INFO, "请求日志已清理旧记录 " + std::to_string(cleaned) + " 条");
    if (forgotten > 0) log_message(LogLevel::WARN, "请求日志中留存的本机免输凭据已作废，下次进入请输入本机口令");
    return cleaned;
}

}  // namespace vantri
