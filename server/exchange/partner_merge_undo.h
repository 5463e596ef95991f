// Partner merge log and undo. partner_merge_logs lists log rows newest first;
// partner_merge_undo_blocker says why a merge can no longer be undone ("" when it can);
// partner_merge_undo sets each source's merged_into back to 0, gives the target the roles
// it had before that merge united with those of every partner still merged into it, and
// marks the log row undone ("已撤销", time, actor) with one audit row
// "partner_merge_undo"; the blocker is decided again inside its write transaction.
// Refusals: NOT_FOUND "合并日志不存在", MERGE_UNDO_BLOCKED with the blocker text.
// The snapshots of a log row serve display only; the undo restores nothing from them.
#pragma once

#include "exchange/partner_merge.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct PartnerMergeLogRow {
    std::int64_t id = 0;
    std::int64_t target_partner_id = 0;
    std::string target_code;
    std::string target_name;
    std::int64_t target_is_customer = 0;
    std::int64_t target_is_supplier = 0;
    std::string target_snapshot;   // JSON object text
    std::string source_ids;        // ids joined by ","
    std::string sources_snapshot;  // JSON array text
    std::string moved_maps;        // JSON array text
    std::string source_keys;       // JSON array text
    std::int64_t ledger_mark = 0;
    std::int64_t settlement_mark = 0;
    std::string actor;
    std::string created_at;
    bool can_undo = true;
    std::string undo_reason;
    std::string undone_at;
    std::string undone_by;
};

// At most `limit` rows, newest first; a limit of 0 or less means 50.
std::vector<PartnerMergeLogRow> partner_merge_logs(const Db& db, int limit);
// "合并日志不存在" for an unknown id, else merge_undo_blocker_for of the row.
std::string partner_merge_undo_blocker(const Db& db, std::int64_t log_id);
PartnerMergeOutcome partner_merge_undo(Db& db, std::int64_t log_id, std::string_view actor);

bool load_merge_log(sqlite3* conn, std::int64_t id, PartnerMergeLogRow& out);
std::string merge_undo_blocker_for(sqlite3* conn, const PartnerMergeLogRow& row);
// Rows of `table` (a fixed name of the code) with an id above `mark` under one of the keys.
std::int64_t count_rows_after(sqlite3* conn, std::string_view table, std::int64_t mark,
                              const std::vector<std::string>& keys);
// The ids of "5,,x,7" are 5 and 7: empty pieces and pieces without a number in range are
// skipped; leading white space and trailing characters of a piece are ignored.
std::vector<std::int64_t> parse_id_list(std::string_view text);
// Every double-quoted string of the text, left to right; \n, \r and \t give LF, CR and
// TAB, a backslash before any other character gives that character.
std::vector<std::string> parse_quoted_strings(std::string_view text);

}  // namespace vantri
