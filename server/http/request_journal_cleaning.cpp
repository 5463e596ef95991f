#include "http/request_journal_cleaning.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "http/request_journal.h"
#include "http/route_helpers.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace vantri {

namespace {

std::optional<Sha256Digest> digest_of_hex(const std::string& hex) {
    if (hex.size() != 64) return std::nullopt;
    Sha256Digest digest{};
    for (std::size_t i = 0; i < digest.size(); ++i) {
        unsigned value = 0;
        for (const char c : hex.substr(2 * i, 2)) {
            const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (n < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(n);
        }
        digest[i] = static_cast<unsigned char>(value);
    }
    return digest;
}

struct Row {
    std::string request_id;
    std::string digest;
    std::string answer;
    bool answered = false;
};

}  // namespace

std::int64_t clean_request_journal(Db& db, std::string_view key) {
    std::int64_t cleaned = 0;
    db.write([&](sqlite3* c) {
        std::vector<Row> rows;
        {
            Stmt st(c, R"(SELECT request_id, digest, answer, answer IS NOT NULL FROM request_journal
                          INDEXED BY idx_request_journal_unkeyed WHERE length(digest) = 64;)");
            while (st.step()) rows.push_back({st.column_text(0), st.column_text(1), st.column_text(2), st.column_int(3) != 0});
        }
        for (Row& row : rows) {
            const std::optional<Sha256Digest> plain = digest_of_hex(row.digest);
            // Not a digest this server ever kept: it can match nothing, so it matches nothing still.
            const std::string digest = plain ? keyed_digest(key, *plain) : std::string(32, '-');
            if (row.answered) {
                nlohmann::json answer = nlohmann::json::parse(row.answer, nullptr, false);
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
    return cleaned;
}

}  // namespace vantri
