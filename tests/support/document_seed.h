// The master data that document tests work on, planted into a migrated database: the
// seeded warehouse 1 "MAIN" and W2; item A (A001 商品A, unit 件 with 0 decimals, rate
// 1300 bp); item B (unit 米 with 2 decimals, rate 0); supplier S1; customer 甲公司 with
// its partner and a credit limit of 100000 cents. Document dates in these tests are
// 2025-03-07 unless a test says otherwise.
#pragma once

#include <cstdint>
#include <string_view>

namespace vantri {
class Db;
}

namespace vantri::test {

struct DocumentSeed {
    std::int64_t main_warehouse = 1;
    std::int64_t w2 = 2;
    std::int64_t item_a = 1;
    std::int64_t item_b = 2;
    std::int64_t supplier = 1;
    std::int64_t customer = 1;
};

DocumentSeed seed_document_world(Db& db);
// The SQL that plants it, for a database that a server process opens later.
std::string_view document_seed_sql();

}  // namespace vantri::test
