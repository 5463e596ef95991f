/*
 * Rewrites journal rows whose digest is still 64 characters long, and marks rows keyed under a
 * different key. Digest length is what sorts them: 64 awaits cleaning, 32 counts as keyed.
 * clean_request_journal runs both steps in one write: mark_rows_of_another_key compares
 * fingerprints and keeps the current one, then the rows from rows_awaiting_cleaning are rekeyed
 * and their answers stripped. Marking must come first, because afterwards freshly cleaned rows
 * could not be told from those of the earlier key.
 */
#include "http/request_journal_cleaning.h"

#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/time_text.h"
#include "http/remember_token.h"
#include "http/request_journal.h"
#include "http/route_helpers.h"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

namespace vantri {

namespace {

// A std::string cannot express SQL NULL, so `answered` carries the difference between no answer
// and an empty one.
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

// Collects the rows before the caller updates any, so the query is not still stepping while the
// digests it selects by change.
std::vector<Row> rows_awaiting_cleaning(sqlite3* c) {
    std::vector<Row> rows;
    if (!in_schema(c, "table", "request_journal")) return rows;
    // Without the partial index (a journal not migrated yet) the table is read whole, once.
    const bool indexed = in_schema(c, "index", "idx_request_journal_unkeyed");
    // SQLite refuses to prepare a statement whose INDEXED BY names an index that does not exist,
    // hence the schema check before adding it.
    Stmt st(c, std::string(R"(SELECT request_id, digest, answer, answer IS NOT NULL FROM request_journal )") +
                   (indexed ? "INDEXED BY idx_request_journal_unkeyed " : "") + "WHERE length(digest) = 64;");
    while (st.step()) rows.push_back({st.column_text(0), st.column_text(1), st.column_text(2), st.column_int(3) != 0});
    return rows;
}

// The fingerprint of the key the journal's keyed rows were made under, kept in app_setting.
constexpr const char* kKeyFingerprintSetting = "request_journal_key_fingerprint";

// The fingerprint kept in the journal's database; nothing when none is kept.
std::optional<std::string> kept_fingerprint(sqlite3* c) {
    // Preparing a SELECT on a table that does not exist is an error in SQLite, so the schema is
    // asked first.
    if (!in_schema(c, "table", "app_setting")) return std::nullopt;
    Stmt kept(c, R"(SELECT value FROM app_setting WHERE key = ?;)");
    kept.bind_text(1, kKeyFingerprintSetting);
    if (!kept.step()) return std::nullopt;
    return kept.column_text(0);
}

// The fixed text must stay as it is: a different one would make each fingerprint already kept look
// like another key's.
std::string key_fingerprint(std::string_view key) { return keyed_digest(key, "request journal key"); }

// Marks the keyed rows made under another key than `key` and keeps the fingerprint of
// `key`; the number marked.
std::int64_t mark_rows_of_another_key(sqlite3* c, std::string_view key, bool none_kept_is_another_key) {
    if (!in_schema(c, "table", "request_journal") || !in_schema(c, "table", "app_setting")) return 0;
    const std::string fingerprint = key_fingerprint(key);
    const std::optional<std::string> kept = kept_fingerprint(c);
    // An empty optional never equals a string, so a journal without a fingerprint goes on to the
    // steps below.
    if (kept == fingerprint) return 0;
    std::int64_t marked = 0;
    // With no fingerprint kept and the flag false, the rows stay unmarked and only the fingerprint
    // is recorded.
    if (kept || none_kept_is_another_key) {
        Stmt mark(c, R"(UPDATE request_journal SET digest = ? || digest WHERE length(digest) = 32;)");
        mark.bind_text(1, kAnotherKeyMark);
        mark.run();
        // Read before the INSERT below, which would replace the count.
        marked = sqlite3_changes64(c);
    }
    Stmt keep(c, R"(INSERT INTO app_setting (key, value, updated_at, updated_by) VALUES (?, ?, ?, 'system')
                    ON CONFLICT (key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at;)");
    keep.bind_text(1, kKeyFingerprintSetting).bind_text(2, fingerprint).bind_text(3, now_text());
    keep.run();
    return marked;
}

}  // namespace

bool journal_of_another_key(sqlite3* c, std::string_view key, bool none_kept_is_another_key) {
    // Ask this before clean_request_journal: once that has stored the fingerprint of `key`, the
    // answer is false.
    const std::optional<std::string> kept = kept_fingerprint(c);
    return kept ? *kept != key_fingerprint(key) : none_kept_is_another_key;
}

std::int64_t clean_request_journal(Db& db, std::string_view key, bool none_kept_is_another_key) {
    std::int64_t cleaned = 0;
    std::int64_t forgotten = 0;
    std::int64_t marked = 0;
    db.write([&](sqlite3* c) {
        // Before the cleaning, whose rows are keyed by `key` itself.
        marked = mark_rows_of_another_key(c, key, none_kept_is_another_key);
        for (Row& row : rows_awaiting_cleaning(c)) {
            const std::string digest = keyed_digest(key, row.digest);
            if (row.answered) {
                // With exceptions off, unreadable text gives a discarded value that is no object,
                // so one bad answer does not abort the whole write.
                nlohmann::json answer = nlohmann::json::parse(row.answer, nullptr, false);
                // The order of the tests matters: operator[] on a mutable object would insert a
                // missing key, and get<std::string> throws on another type.
                if (answer.is_object() && answer.contains("remember_token") && answer["remember_token"].is_string() &&
                    forget_local_remember_token(c, answer["remember_token"].get<std::string>(),
                                                "请求日志中留存的本机免输凭据已作废")) {
                    ++forgotten;
                }
                // The stored text is replaced only when the helper returns true; otherwise the
                // answer is written back unchanged.
                if (answer_without_credentials(answer)) row.answer = json_text(answer);
            }
            Stmt st(c, R"(UPDATE request_journal SET digest = ?, answer = ? WHERE request_id = ?;)");
            // An unanswered row passes a view with a null data pointer, not one of an empty
            // string.
            st.bind_text(1, digest).bind_text(2, row.answered ? std::string_view(row.answer) : std::string_view{});
            st.bind_text(3, row.request_id);
            st.run();
            ++cleaned;
        }
    });
    if (marked > 0) {
        log_message(LogLevel::WARN, "请求日志密钥已更换：此前记下的 " + std::to_string(marked) +
                                        " 个请求号再次提交时无法核对内容，将提示用户核对记录");
    }
    if (cleaned > 0) log_message(LogLevel::INFO, "请求日志已清理旧记录 " + std::to_string(cleaned) + " 条");
    if (forgotten > 0) log_message(LogLevel::WARN, "请求日志中留存的本机免输凭据已作废，下次进入请输入本机口令");
    return cleaned;
}

}  // namespace vantri
