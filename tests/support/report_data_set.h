// The generated data set the report benchmarks run on, written with SQL in one write
// transaction and consistent the way the engine keeps it: 5 warehouses, 2,000 items,
// 10,000 partners (8,000 customers, 2,000 suppliers with their legacy ids; 200 customers
// merged into others), 100,000 approved documents of 10 lines over 36 months from
// 2023-01-01 (60 % sales issues, 30 % purchase receipts, 5 % sales returns, 5 % other
// receipts and issues, the first 1,000 of them opening stock for every item and
// warehouse), one stock-ledger row per line (1,000,000), balances equal to the ledger's
// sums, every unit at its item's fixed cost (so the moving average never moves and no
// balance goes negative), and a receivable or payable entry per sales or purchase
// document (one in ten under its "C:" or "S:" key), 85 % of them settled by a payment of
// their own. Deterministic: the same version gives the same rows.
#pragma once

#include <filesystem>

namespace vantri {
class Db;
}

namespace vantri::test {

inline constexpr int kReportDataSetVersion = 1;

// The database file of the data set under `cache_dir`, generated there first when it is
// missing (its name carries kReportDataSetVersion).
std::filesystem::path cached_report_data_set(const std::filesystem::path& cache_dir);

// Copies every generated table of the cached file into `db` (a freshly migrated one) and
// checkpoints its write-ahead log into the database file.
void load_report_data_set(Db& db, const std::filesystem::path& file);

}  // namespace vantri::test
