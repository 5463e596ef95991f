// An item import of 5,000 new rows (eight columns: code, name, spec, unit, category path,
// barcode, tax rate, status) into a database holding 50,000 items with one barcode each,
// beside raw SQLite inserting the same rows (item, barcode row, one audit row) in one
// transaction with statements prepared once, into a copy of the same database, in the
// same run. The import is measured whole (reading the workbook, checking every row,
// the safety backup, the write); the backup, the workbook reading and the loading of the
// existing items are also timed alone, since the backup and the loading grow with the
// database rather than with the file. Each side runs three times with fresh codes; the
// medians are reported with rows per second, the ratio raw time / import time, the peak
// of memory allocated through operator new during an import (SQLite's page cache not
// counted) and the process's peak resident size.
// Each run also imports a sheet that updates 5,000 of the existing items (code, name, spec
// and tax rate given, the rest kept), beside raw SQLite updating the same columns of the
// same rows by code with one audit row in one transaction; each side its own existing
// items, fresh ones each run.
// Usage: item_import_bench [existing items, default 50000]
#include "allocation_peak.h"
#include "raw_sqlite.h"
#include "core/db/db.h"
#include "core/id.h"
#include "core/db/stmt.h"
#include "core/text/time_text.h"
#include "exchange/item_records.h"
#include "exchange/master_import.h"
#include "exchange/xlsx_reader.h"
#include "maintenance/backup/backup_file.h"
#include "masterdata/item_categories.h"
#include "export/xlsx_writer.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>


using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRows = 5'000;
constexpr int kRuns = 3;

std::string numbered(const char* format, long long n) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, n);
    return buffer;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `count` items E00000… with one barcode each, and the category 食品/饮料.
void fill(Db& db, int count) {
    ItemCategoryService categories(db);
    categories.create(categories.create(0, "食品", 0, true).id, "饮料", 0, true);
    db.write([&](sqlite3* conn) {
        const std::string at = now_text();
        for (int i = 0; i < count; ++i) {
            const std::int64_t id = 1'000'000 + i;
            const std::string barcode = numbered("68%011lld", i);
            Stmt(conn, R"sql(INSERT INTO item (id, code, name, spec, barcode, unit, unit_id, tax_rate_bp, status,
                             is_deleted, created_at, created_by, updated_at, updated_by)
                             VALUES (?, ?, ?, '500ml', ?, '件', 1, 1300, 1, 0, ?, 'admin', ?, 'admin');)sql")
                .bind_int(1, id)
                .bind_text(2, numbered("E%06lld", i))
                .bind_text(3, "现有商品 " + std::to_string(i))
                .bind_text(4, barcode)
                .bind_text(5, at)
                .bind_text(6, at)
                .run();
            Stmt(conn, R"sql(INSERT INTO item_barcode (id, item_id, barcode, is_primary, created_at)
                             VALUES (?, ?, ?, 1, ?);)sql")
                .bind_int(1, id)
                .bind_int(2, id)
                .bind_text(3, barcode)
                .bind_text(4, at)
                .run();
        }
    });
}

struct NewRow {
    std::string code, name, barcode;
};

std::vector<NewRow> new_rows(int run) {
    std::vector<NewRow> rows;
    for (int i = 0; i < kRows; ++i) {
        const long long n = static_cast<long long>(run) * kRows + i;
        rows.push_back({numbered("N%06lld", n), "导入商品 " + std::to_string(n), numbered("69%011lld", n)});
    }
    return rows;
}

std::string workbook_of(const std::vector<NewRow>& rows) {
    Sheet sheet("商品");
    sheet.add_header({"商品编码", "商品名称", "规格", "计量单位", "分类路径", "条码", "税率%", "启用"});
    for (const NewRow& r : rows) sheet.add_text_row({r.code, r.name, "500ml", "件", "食品/饮料", r.barcode, "13", "是"});
    return build_xlsx_bytes(sheet);
}

struct ChangedRow {
    std::string code, name, spec;
};

// Existing items E<run × 5,000> onwards, renamed and given a new spec and tax rate.
std::vector<ChangedRow> changed_rows(int run) {
    std::vector<ChangedRow> rows;
    for (int i = 0; i < kRows; ++i) {
        const long long n = static_cast<long long>(run) * kRows + i;
        rows.push_back({numbered("E%06lld", n), "改名商品 " + std::to_string(n), numbered("%lldml", 100 + run)});
    }
    return rows;
}

std::string workbook_of(const std::vector<ChangedRow>& rows) {
    Sheet sheet("商品");
    sheet.add_header({"商品编码", "商品名称", "规格", "计量单位", "税率%"});
    for (const ChangedRow& r : rows) sheet.add_text_row({r.code, r.name, r.spec, "", "6"});
    return build_xlsx_bytes(sheet);
}

// The same rows written by hand: item, its barcode row, one audit row, one transaction.
class RawImport : public bench::RawSqlite {
public:
    explicit RawImport(const std::filesystem::path& file) : RawSqlite(file) {
        item_ = prepare(R"(INSERT INTO item (id, code, name, spec, barcode, unit, unit_id, category_id, tax_rate_bp,
                           status, is_deleted, created_at, created_by, updated_at, updated_by)
                           VALUES (?, ?, ?, '500ml', ?, '件', 1, ?, 1300, 1, 0, ?, 'admin', ?, 'admin');)");
        barcode_ = prepare(R"(INSERT INTO item_barcode (id, item_id, barcode, is_primary, created_at)
                              VALUES (?, ?, ?, 1, ?);)");
        audit_ = prepare(R"(INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, client_ip,
                            request_id) VALUES (?, 'admin', 'import', 'item', 0, 'bench.xlsx', ?, '', '');)");
        update_ = prepare(R"(UPDATE item SET name = ?, spec = ?, tax_rate_bp = 600, updated_at = ?, updated_by = 'admin'
                             WHERE code = ? AND is_deleted = 0;)");
    }

    double insert(const std::vector<NewRow>& rows, std::int64_t category) {
        const auto start = Clock::now();
        const std::string at = vantri::now_text();
        bench::check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
        for (const NewRow& r : rows) {
            const std::int64_t id = generate_id();
            sqlite3_bind_int64(item_, 1, id);
            text(item_, 2, r.code);
            text(item_, 3, r.name);
            text(item_, 4, r.barcode);
            sqlite3_bind_int64(item_, 5, category);
            text(item_, 6, at);
            text(item_, 7, at);
            step(item_);
            done(item_);
            sqlite3_bind_int64(barcode_, 1, generate_id());
            sqlite3_bind_int64(barcode_, 2, id);
            text(barcode_, 3, r.barcode);
            text(barcode_, 4, at);
            step(barcode_);
            done(barcode_);
        }
        text(audit_, 1, at);
        text(audit_, 2, "批量导入新增 " + std::to_string(rows.size()) + " 条，更新 0 条");
        step(audit_);
        done(audit_);
        bench::check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
        return seconds_since(start);
    }

    double update(const std::vector<ChangedRow>& rows) {
        const auto start = Clock::now();
        const std::string at = vantri::now_text();
        bench::check(sqlite3_exec(db_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), db_);
        for (const ChangedRow& r : rows) {
            text(update_, 1, r.name);
            text(update_, 2, r.spec);
            text(update_, 3, at);
            text(update_, 4, r.code);
            step(update_);
            done(update_);
        }
        text(audit_, 1, at);
        text(audit_, 2, "批量导入新增 0 条，更新 " + std::to_string(rows.size()) + " 条");
        step(audit_);
        done(audit_);
        bench::check(sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr), db_);
        return seconds_since(start);
    }

private:
    sqlite3_stmt* item_ = nullptr;
    sqlite3_stmt* barcode_ = nullptr;
    sqlite3_stmt* audit_ = nullptr;
    sqlite3_stmt* update_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    const int existing = argc > 1 ? std::atoi(argv[1]) : 50'000;
    test::MigratedDb imported;
    test::MigratedDb raw_db;
    fill(imported.db(), existing);
    fill(raw_db.db(), existing);
    const std::int64_t category = raw_db.query_int("SELECT id FROM item_category WHERE name = '饮料';");
    test::TempDir backups;

    if (existing < kRuns * kRows) {
        std::fprintf(stderr, "the update imports need at least %d existing items\n", kRuns * kRows);
        return 1;
    }
    std::vector<double> import_s, raw_s, backup_s, read_s, load_s, update_s, raw_update_s;
    std::size_t peak = 0;
    std::size_t file_bytes = 0;
    RawImport raw(raw_db.path());
    for (int run = 0; run < kRuns; ++run) {
        const std::vector<NewRow> rows = new_rows(run);
        const std::string file = workbook_of(rows);
        file_bytes = file.size();

        ImportReport report;
        auto start = Clock::now();
        peak = std::max(peak, bench::allocation_peak([&] {
                            report = import_master(imported.db(), MasterKind::item, file, "bench.xlsx", backups.path());
                        }));
        import_s.push_back(seconds_since(start));
        if (!report.errors.empty() || report.inserted != kRows) {
            std::fprintf(stderr, "import failed: %zu problems, %d inserted\n", report.errors.size(), report.inserted);
            return 1;
        }

        start = Clock::now();
        backup_database(imported.db(), backups.path() / "alone", "bench");
        backup_s.push_back(seconds_since(start));
        start = Clock::now();
        const SheetTable sheet = read_xlsx_sheet(file, kImportMaxRows);
        read_s.push_back(seconds_since(start));
        start = Clock::now();
        const std::size_t loaded = load_items(imported.db()).size();
        load_s.push_back(seconds_since(start));
        if (sheet.rows.size() != kRows || loaded == 0) return 1;

        raw_s.push_back(raw.insert(rows, category));

        const std::vector<ChangedRow> changed = changed_rows(run);
        const std::string changes = workbook_of(changed);
        start = Clock::now();
        report = import_master(imported.db(), MasterKind::item, changes, "bench.xlsx", backups.path());
        update_s.push_back(seconds_since(start));
        if (!report.errors.empty() || report.updated != kRows) {
            std::fprintf(stderr, "update import failed: %zu problems, %d updated\n", report.errors.size(),
                         report.updated);
            return 1;
        }
        raw_update_s.push_back(raw.update(changed));
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double imp = median(import_s);
    const double bak = median(backup_s);
    const double base = median(raw_s);
    std::printf("existing items %d, imported rows %d per run, workbook %.2f MiB, median of %d runs\n", existing, kRows,
                static_cast<double>(file_bytes) / (1024.0 * 1024.0), kRuns);
    std::printf("%-34s %9s %12s\n", "", "seconds", "rows/s");
    std::printf("%-34s %9.3f %12.0f\n", "import (read, check, backup, write)", imp, kRows / imp);
    std::printf("%-34s %9.3f %12.0f\n", "import without the backup", imp - bak, kRows / (imp - bak));
    std::printf("%-34s %9.3f\n", "  of which: the backup", bak);
    std::printf("%-34s %9.3f\n", "  reading the workbook", median(read_s));
    std::printf("%-34s %9.3f\n", "  loading the items (after import)", median(load_s));
    std::printf("%-34s %9.3f %12.0f\n", "raw SQLite insert", base, kRows / base);
    std::printf("raw / import %.2f; raw / import without the backup %.2f\n", base / imp, base / (imp - bak));
    const double upd = median(update_s);
    const double raw_upd = median(raw_update_s);
    std::printf("%-34s %9.3f %12.0f\n", "update import (5 columns)", upd, kRows / upd);
    std::printf("%-34s %9.3f %12.0f\n", "update import without the backup", upd - bak, kRows / (upd - bak));
    std::printf("%-34s %9.3f %12.0f\n", "raw SQLite update", raw_upd, kRows / raw_upd);
    std::printf("raw / update import %.2f; without the backup %.2f\n", raw_upd / upd, raw_upd / (upd - bak));
    std::printf("import peak allocation %.1f MiB; process peak resident %.0f MiB\n",
                static_cast<double>(peak) / (1024.0 * 1024.0), static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
