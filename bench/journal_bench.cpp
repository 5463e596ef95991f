// What the request journal costs a shop over a year, in the same run against the same
// database without it: 500 writes a day for 366 days (the ids the journal keeps at most),
// one in five an approval of a 20-line draft whose save was another of them; the rest a
// document's save or a master record's change. The business data of that year (the
// documents, their lines and stock ledger rows, an audit row for every write) is in both
// databases; only the journal differs. The journal's
// rows are made with the journal's own digest and the approvals' RepeatRule, from a real
// 20-line document's answer.
//   bytes per id   the file's growth for the journal, and what dbstat counts for its table
//                  and indexes, over the ids kept;
//   backup         backup_database of each (VACUUM INTO, checks): size and time, ratio;
//   prune          every id falling due at once (a long stop, an old backup restored):
//                  the pruner's round against one-row writes made a millisecond apart
//                  meanwhile, the longest any of them waited, against the same writes with
//                  no prune, and the log's restarting checkpoints the round saw.
// Usage: journal_bench [writes per day, default 500]
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/sha256.h"
#include "core/text/time_text.h"
#include "documents/doc_json.h"
#include "documents/doc_rows.h"
#include "documents/repeat_rules.h"
#include "http/journal_key.h"
#include "http/request_journal.h"
#include "http/request_journal_pruner.h"
#include "http/route_helpers.h"
#include "maintenance/backup/backup_file.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using test::sql_write;

namespace {

constexpr int kDays = RequestJournal::kKeptDays;
constexpr int kLines = 20;
// The pace of the writes measured against the prune: a thousand a second, far beyond a
// shop's. Back to back (tens of thousands a second) their own pages fill the log to its
// restart bound every few tenths of a second, and what they wait for then is the log's
// restarting checkpoints (copying the prune's pages with theirs), not the prune's batches.
constexpr auto kWriteEvery = std::chrono::milliseconds(1);

void checkpoint(Db& db) {
    db.with_writer([](sqlite3* c) { sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr); });
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A year's documents as the approvals left them: each with its 20 lines and their 20 stock
// ledger rows, and the audit row of every write of the year.
void add_business_year(Db& db, int documents, int writes) {
    const std::string docs = std::to_string(documents);
    const std::string lines = std::to_string(documents * kLines);
    sql_write(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + docs +
                      ") INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, total_qty, "
                      "total_amount_cents, created_at, partner_id, version) SELECT 1000 + i, 'CGRK2025' || "
                      "printf('%07d', i), 'PUR_IN', date('2025-01-01', '+' || (i % 366) || ' days'), 1, 'APPROVED', "
                      "20000, 2100000, '2025-01-01 09:00:00', 1, 2 FROM n;");
    sql_write(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + lines +
                      " - 1) INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents, net_cents, "
                      "tax_cents) SELECT 100000 + i, 1001 + i / 20, 1 + i % 20, 1, 1000, 10500, 105000, 92920, 12080 FROM n;");
    sql_write(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + lines +
                      " - 1) INSERT INTO stock_ledger (doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, "
                      "amount_cents, created_at) SELECT 1001 + i / 20, 100000 + i, 'PUR_IN', datetime('2025-01-01 09:00:00', "
                      "'+' || (i / 100) || ' minutes'), 1, 1 + i % 2, 1000, 92920, '2025-01-01 09:00:00' FROM n;");
    sql_write(db, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(writes) +
                      " - 1) INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip, "
                      "request_id) SELECT datetime('2025-01-01 09:00:00', '+' || (i / 2) || ' minutes'), 'admin', "
                      "CASE i % 5 WHEN 0 THEN 'approve' WHEN 1 THEN 'create' ELSE 'update' END, "
                      "CASE WHEN i % 5 < 2 THEN 'document' ELSE 'customer' END, 1000 + i / 5, 'CGRK2025' || printf('%07d', i / 5), "
                      "'采购入库 数量 20 金额 21000.00', '127.0.0.1', printf('%08x-4b1e-4c2d-9a7f-%012x', i * 7919, i) FROM n;");
}

std::string uuid_like(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "%08x-4b1e-4c2d-9a7f-%012x", static_cast<unsigned>(i * 2654435761u),
                  static_cast<unsigned>(i));
    return text;
}

// The year's ids as the journal keeps them, the newest made now.
void add_journal_year(Db& db, int per_day, const std::string& key) {
    nlohmann::json approval;
    db.read([&](sqlite3* c) { approval = doc_detail_to_json(read_doc_detail(c, 1001)); });
    const std::string approval_kept = json_text(document_detail_repeat_rule().keep(approval));
    const auto now = std::chrono::system_clock::now();
    db.write([&](sqlite3* c) {
        int n = 0;
        for (int day = kDays - 1; day >= 0; --day) {
            const std::string at = local_text(now - std::chrono::hours(24) * day);
            for (int k = 0; k < per_day; ++k, ++n) {
                const std::int64_t doc = 1001 + n / 5;
                std::string method = "POST", path, answer;
                if (k % 5 == 0) {
                    path = "/api/documents/" + std::to_string(doc) + "/approve";
                    answer = approval_kept;
                } else if (k % 5 == 1) {
                    path = "/api/documents";
                    answer = json_text({{"id", doc}, {"doc_no", "CGRK20250307-0001"}, {"version", 1},
                                        {"status", "DRAFT"}, {"repeated", false}});
                } else {
                    method = "PUT";
                    path = "/api/customers/" + std::to_string(1000 + n % 700);
                    answer = json_text({{"id", 1000 + n % 700}, {"code", "C0" + std::to_string(n % 700)},
                                        {"name", "岚跃商贸有限公司"}, {"version", 3 + n % 9}});
                }
                Stmt st(c, R"(INSERT INTO request_journal (request_id, user_id, digest, method, path, status, answer, created_at)
                              VALUES (?, ?, ?, ?, ?, 200, ?, ?);)");
                st.bind_text(1, uuid_like(n)).bind_int(2, 1 + n % 3);
                st.bind_text(3, keyed_digest(key, sha256_hex(sha256(path + std::to_string(n)))));
                st.bind_text(4, method).bind_text(5, path).bind_text(6, answer).bind_text(7, at);
                st.run();
            }
        }
    });
}

struct Backup {
    double mb = 0, seconds = 0;
};

Backup median_backup(Db& db, const fs::path& dir) {
    std::vector<Backup> runs;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        const BackupResult made = backup_database(db, dir, "bench");
        runs.push_back({static_cast<double>(made.bytes) / 1048576.0, seconds_since(start)});
        fs::remove(made.path);
    }
    std::sort(runs.begin(), runs.end(), [](const Backup& a, const Backup& b) { return a.seconds < b.seconds; });
    return runs[1];
}

// The longest wait of one-row writes made kWriteEvery apart while `work` runs.
double longest_write_ms(Db& db, const std::function<void()>& work) {
    std::atomic<bool> done{false};
    double longest = 0;
    std::thread writer([&] {
        int i = 0;
        while (!done.load()) {
            const auto start = Clock::now();
            db.write([&](sqlite3* c) {
                Stmt st(c, R"(INSERT INTO app_setting (key, value, updated_at) VALUES ('bench', ?, '')
                              ON CONFLICT (key) DO UPDATE SET value = excluded.value;)");
                st.bind_int(1, ++i);
                st.run();
            });
            longest = std::max(longest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            std::this_thread::sleep_for(kWriteEvery);
        }
    });
    work();
    done = true;
    writer.join();
    return longest;
}

}  // namespace

int main(int argc, char** argv) {
    const int per_day = argc > 1 ? std::atoi(argv[1]) : 500;
    const int ids = per_day * kDays;
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    test::TempDir backups;
    test::MigratedDb without;
    test::MigratedDb with;
    for (test::MigratedDb* m : {&without, &with}) {
        test::seed_document_world(m->db());
        add_business_year(m->db(), ids / 5, ids);
        checkpoint(m->db());
    }
    const auto before = fs::file_size(with.path());
    add_journal_year(with.db(), per_day, fresh_journal_key());
    checkpoint(with.db());
    const double growth = static_cast<double>(fs::file_size(with.path()) - before) / ids;
    std::int64_t stat_bytes = -1;
    try {
        stat_bytes = std::stoll(test::sql_rows(with.db(), "SELECT sum(pgsize) FROM dbstat WHERE name IN ('request_journal', "
                                                          "'sqlite_autoindex_request_journal_1', 'idx_request_journal_created', "
                                                          "'idx_request_journal_unkeyed');").at(0));
    } catch (const std::exception&) {
    }
    std::printf("ids kept %d (%d a day for %d days, one in five an approval of a %d-line draft)\n", ids, per_day, kDays,
                kLines);
    std::printf("bytes per id: file growth %.0f B, journal table and indexes (dbstat) %s B\n", growth,
                stat_bytes < 0 ? "n/a" : std::to_string(stat_bytes / ids).c_str());

    const Backup base = median_backup(without.db(), backups / "without");
    const Backup journal = median_backup(with.db(), backups / "with");
    std::printf("backup without the journal %.2f MB %.3f s; with it %.2f MB %.3f s; size ratio %.2f, time ratio %.2f\n",
                base.mb, base.seconds, journal.mb, journal.seconds, journal.mb / base.mb, journal.seconds / base.seconds);

    // Every id due at once, the clock trusted (the server ran yesterday).
    sql_write(with.db(), "UPDATE request_journal SET created_at = datetime(created_at, '-400 days');"
                         "INSERT INTO request_journal_clock (id, trusted_at) VALUES (1, datetime('now', 'localtime'));");
    const double idle = longest_write_ms(with.db(), [] { std::this_thread::sleep_for(std::chrono::seconds(3)); });
    RequestJournalPruner pruner(with.db(), HttpClocks{});
    std::int64_t removed = 0;
    const WalRestartStats restarts_before = with.db().wal_restart_stats();
    const auto start = Clock::now();
    const double pruning = longest_write_ms(with.db(), [&] { removed = pruner.run_round().value_or(-1); });
    const WalRestartStats restarts = with.db().wal_restart_stats();
    std::printf("prune of %lld ids due at once: %.1f s; longest write wait %.1f ms against %.1f ms without a prune "
                "(ratio %.1f); the log's restarts meanwhile %lld, the longest holding writes "
                "%lld ms (before the prune %lld ms)\n",
                static_cast<long long>(removed), seconds_since(start), pruning, idle, pruning / idle,
                static_cast<long long>(restarts.restarts + restarts.timeouts - restarts_before.restarts -
                                       restarts_before.timeouts),
                static_cast<long long>(restarts.longest_hold_ms), static_cast<long long>(restarts_before.longest_hold_ms));
    return 0;
}
