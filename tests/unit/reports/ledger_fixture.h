// What the ledger query tests plant their rows for: a second warehouse, three items (one
// deleted), and the times of the rows: the edges of March 2025 and `n` more drawn from
// `random` over the first half of 2025.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace vantri::test {

inline constexpr const char* kLedgerItemsAndWarehouse = R"sql(
INSERT INTO warehouse (id, code, name, status, is_deleted, created_at, updated_at)
VALUES (2, 'W2', '二号仓', 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO item (id, code, name, unit, tax_rate_bp, status, is_deleted, created_at, updated_at) VALUES
  (1, 'B-2', '乙', '件', 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
  (2, 'A-1', '甲', '米', 0, 1, 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00'),
  (3, 'C-3', '丙（已删）', '箱', 0, 1, 1, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
)sql";

inline std::vector<std::string> half_year_times(std::mt19937& random, int n) {
    std::vector<std::string> times = {"2025-02-28 23:59:59", "2025-03-01 00:00:00", "2025-03-31 23:59:59",
                                      "2025-04-01 00:00:00", "2025-03-15 12:00:00"};
    for (int i = 0; i < n; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "2025-%02d-%02d %02d:%02d:00", 1 + static_cast<int>(random() % 6),
                      1 + static_cast<int>(random() % 28), static_cast<int>(random() % 24), static_cast<int>(random() % 60));
        times.push_back(t);
    }
    return times;
}

}  // namespace vantri::test
