#include "maintenance/restore/journal_carry.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "http/request_journal.h"
#include "http/request_journal_cleaning.h"
#include "maintenance/restore/restore_ledger.h"

#include <sqlite3.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

namespace {

// Answered from the restore ledger, whatever the restore did to the database.
constexpr std::string_view kRestoreApplyPath = "/api/restore/apply";

struct JournalRow {
    std::string request_id;
    std::optional<std::string> username;  // the sender's, in the replaced database
    std::string digest;
    std::string method;
    std::string path;
    std::optional<std::int64_t> status;
    std::string answer;
    bool answered = false;
    std::string created_at;
    std::optional<std::string> undone_backup;  // set by an earlier restore
    std::string undone_at;
};

bool has_table(sqlite3* c, std::string_view table) {
    Stmt st(c, R"(SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?;)");
    st.bind_text(1, table);
    return st.step();
}

bool journal_has_undone_marks(sqlite3* c) {
    Stmt st(c, R"(SELECT 1 FROM pragma_table_info('request_journal') WHERE name = 'undone_backup';)");
    return st.step();
}

// The pruner's reading of the clock (request_journal_clock): the machine's, not the data's.
struct JournalClock {
    std::string trusted_at;
    std::string wall_at;
    std::string behind_since;  // empty when none
};

struct ReplacedJournal {
    std::vector<JournalRow> rows;
    std::optional<JournalClock> clock;
    bool another_key = false;  // its digests were kept under another key than the one in use
};

std::optional<JournalClock> read_journal_clock(sqlite3* c) {
    if (!has_table(c, "request_journal_clock")) return std::nullopt;
    const auto has_column = [c](std::string_view name) {
        Stmt st(c, R"(SELECT 1 FROM pragma_table_info('request_journal_clock') WHERE name = ?;)");
        st.bind_text(1, name);
        return st.step();
    };
    Stmt st(c, std::string("SELECT trusted_at, ") + (has_column("wall_at") ? "COALESCE(wall_at, trusted_at)" : "trusted_at") +
                   ", " + (has_column("behind_since") ? "behind_since" : "NULL") + " FROM request_journal_clock WHERE id = 1;");
    if (!st.step()) return std::nullopt;
    return JournalClock{st.column_text(0), st.column_text(1), st.column_text(2)};
}

ReplacedJournal read_journal(const std::filesystem::path& file, const JournalKeyInUse& key) {
    ReplacedJournal journal;
    std::vector<JournalRow>& rows = journal.rows;
    const Connection conn = open_connection(file, OpenMode::read_only);
    journal.clock = read_journal_clock(conn.get());
    journal.another_key =
        !key.key.empty() && journal_of_another_key(conn.get(), key.key, key.none_kept_is_another_key);
    if (!has_table(conn.get(), "request_journal")) return journal;
    const std::string marks = journal_has_undone_marks(conn.get()) ? "j.undone_backup, j.undone_at" : "NULL, NULL";
    Stmt st(conn.get(), R"(SELECT j.request_id, u.username, j.digest, j.method, j.path, j.status, j.answer,
                                  j.answer IS NOT NULL, j.created_at, )" + marks + R"(
                           FROM request_journal j LEFT JOIN app_user u ON u.id = j.user_id;)");
    while (st.step()) {
        JournalRow row{st.column_text(0), std::nullopt, st.column_text(2), st.column_text(3), st.column_text(4),
                       st.column_optional_int(5), st.column_text(6), st.column_int(7) != 0, st.column_text(8),
                       std::nullopt, st.column_text(10)};
        if (const std::string name = st.column_text(1); !name.empty()) row.username = name;
        if (const std::string mark = st.column_text(9); !mark.empty()) row.undone_backup = mark;
        rows.push_back(std::move(row));
    }
    return journal;
}

// The restored database goes on from the replaced one's reading when that one trusted a
// later time, so that the pruner does not take the restored file's older reading for a
// long stop. The carried ids a clock set back stamped keep their mark: the earlier of the
// two goes on.
void carry_journal_clock(sqlite3* c, const JournalClock& clock) {
    Stmt st(c, R"(INSERT INTO request_journal_clock (id, trusted_at, wall_at, behind_since) VALUES (1, ?1, ?2, NULLIF(?3, ''))
                  ON CONFLICT (id) DO UPDATE SET
                    trusted_at = CASE WHEN julianday(excluded.trusted_at) > julianday(trusted_at)
                                      THEN excluded.trusted_at ELSE trusted_at END,
                    wall_at = CASE WHEN julianday(excluded.trusted_at) > julianday(trusted_at)
                                   THEN excluded.wall_at ELSE wall_at END,
                    behind_since = min(COALESCE(behind_since, excluded.behind_since),
                                       COALESCE(excluded.behind_since, behind_since));)");
    st.bind_text(1, clock.trusted_at).bind_text(2, clock.wall_at).bind_text(3, clock.behind_since);
    st.run();
}

std::map<std::string, std::int64_t> account_ids(sqlite3* c) {
    std::map<std::string, std::int64_t> ids;
    for (Stmt st(c, R"(SELECT username, id FROM app_user;)"); st.step();) ids.emplace(st.column_text(0), st.column_int(1));
    return ids;
}

// Whether the row stands for a write this restore took away.
bool undone_here(const JournalRow& row) {
    return row.path != kRestoreApplyPath && (!row.status || *row.status < 400);
}

// The digest a carried row keeps: marked when its journal kept it under another key, so that a
// repeat of it is told it cannot be compared; one marked or not keyed yet stays as it is.
std::string carried_digest(const JournalRow& row, bool another_key) {
    if (!another_key || row.digest.size() != 32) return row.digest;
    return std::string(kAnotherKeyMark) + row.digest;
}

// A confirmation staged in a database a restore replaced was taken up by a start: its row
// keeps when that database was restored over (undone_at, with no undone_backup, so that its
// answer stays), also when the restored database holds the row already (a backup made while
// it was staged). The earliest time stays.
void mark_confirmation_taken_up(sqlite3* c, const JournalRow& row, const std::string& restored_at) {
    Stmt st(c, R"(UPDATE request_journal SET undone_at = ?
                  WHERE request_id = ? AND path = ? AND undone_backup IS NULL AND undone_at IS NULL;)");
    st.bind_text(1, row.undone_at.empty() ? restored_at : row.undone_at).bind_text(2, row.request_id);
    st.bind_text(3, kRestoreApplyPath);
    st.run();
}

}  // namespace

std::int64_t carry_request_journal(Db& db, const std::filesystem::path& replaced, const std::string& backup,
                                   const std::string& restored_at, const JournalKeyInUse& key,
                                   const PercentProgress& progress) {
    ReplacedJournal journal;
    try {
        journal = read_journal(replaced, key);
    } catch (const std::exception& e) {
        log_message(LogLevel::WARN, "恢复前的请求日志无法读取，未能带入: " + path_to_utf8(replaced) + " " + e.what());
        return 0;
    }
    std::int64_t carried = 0;
    std::int64_t senders_gone = 0;
    db.write([&](sqlite3* c) {
        if (journal.clock) carry_journal_clock(c, *journal.clock);
        const std::map<std::string, std::int64_t> accounts = account_ids(c);
        std::size_t gone_through = 0;
        for (const JournalRow& row : journal.rows) {
            if (progress) progress(static_cast<int>(gone_through++ * 100 / journal.rows.size()));
            const auto sender = row.username ? accounts.find(*row.username) : accounts.end();
            if (sender == accounts.end()) {
                ++senders_gone;
                continue;
            }
            const bool earlier_mark = row.undone_backup.has_value();
            const bool marked = earlier_mark || undone_here(row);
            Stmt st(c, R"(INSERT OR IGNORE INTO request_journal
                            (request_id, user_id, digest, method, path, status, answer, created_at, undone_backup, undone_at)
                          VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?);)");
            const std::string digest = carried_digest(row, journal.another_key);
            st.bind_text(1, row.request_id).bind_int(2, sender->second).bind_text(3, digest).bind_text(4, row.method);
            st.bind_text(5, row.path).bind_int_or_null(6, row.status);
            st.bind_text(7, row.answered ? std::string_view(row.answer) : std::string_view{});
            st.bind_text(8, row.created_at);
            st.bind_text(9, !marked ? std::string_view{} : earlier_mark ? std::string_view(*row.undone_backup) : backup);
            st.bind_text(10, !marked ? std::string_view{} : earlier_mark ? std::string_view(row.undone_at) : restored_at);
            st.run();
            carried += sqlite3_changes(c);
            if (row.path == kRestoreApplyPath && !earlier_mark) mark_confirmation_taken_up(c, row, restored_at);
        }
    });
    log_message(LogLevel::INFO, "恢复前的请求日志已带入 " + std::to_string(carried) + " 条");
    if (senders_gone > 0) {
        log_message(LogLevel::WARN, "恢复前的请求日志中有 " + std::to_string(senders_gone) +
                                        " 条的提交用户在恢复后的数据库中不存在，未带入");
    }
    return carried;
}

void carry_owed_request_journals(Db& db, const std::filesystem::path& data_dir, const JournalKeyInUse& key,
                                 const PercentProgress& progress) {
    const std::vector<OwedCarry> owed_carries = read_restore_ledger(data_dir).carries;
    if (progress && !owed_carries.empty()) progress(0);
    for (std::size_t i = 0; i < owed_carries.size(); ++i) {
        const OwedCarry& owed = owed_carries[i];
        PercentProgress this_one;
        if (progress) {
            this_one = [&](int percent) {
                progress(static_cast<int>((i * 100 + static_cast<std::size_t>(percent)) / owed_carries.size()));
            };
        }
        carry_request_journal(db, path_from_utf8(owed.replaced), owed.backup, owed.restored_at, key, this_one);
        if (std::string error; !settle_journal_carry(data_dir, owed.replaced, error)) {
            log_message(LogLevel::WARN, "恢复记录写入失败：" + error + "；下次启动时再次带入请求日志");
        }
    }
}

}  // namespace vantri
