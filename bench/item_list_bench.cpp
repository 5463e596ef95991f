// GET /api/items over 10,000 items with 3 barcodes each: through the real HttpServer and
// its request gate on a loopback socket, and the list query alone. The answer costs two
// statements whatever the number of items (the barcodes come from one IN query).
#include "core/logger.h"
#include "masterdata/item_list.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/sql_rows.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace vantri;

namespace {

constexpr int kItems = 10000;
constexpr int kBarcodesPerItem = 3;

// One database with the items, and a server over it, shared by every benchmark.
struct ItemListWorld {
    ItemListWorld() {
        init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::WARN)});
        test::sql_write(served.mdb.db(), R"sql(
            WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < )sql" +
                                      std::to_string(kItems) + R"sql()
            INSERT INTO item (id, code, name, spec, unit, unit_id, category_id, tax_rate_bp, barcode, status,
                              created_at, updated_at)
            SELECT i, printf('SP%06d', i), printf('商品 %d 号', i), '500ml', '件', 1, 0, 1300,
                   printf('69%011d', i * 10), 1, '2024-01-01 08:00:00', '2024-01-01 08:00:00' FROM n;
            INSERT INTO item_barcode (item_id, barcode, is_primary, created_at)
            SELECT id, printf('69%011d', id * 10 + k.j), k.j = 0, '2024-01-01 08:00:00'
            FROM item, (WITH RECURSIVE m(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM m WHERE j < )sql" +
                                      std::to_string(kBarcodesPerItem - 1) + R"sql() SELECT j FROM m) k
            ORDER BY id, k.j;
        )sql");
        served.start_server("local");
        session = test::sign_in(served.mdb.db(), 1);
    }

    test::InProcessServer served;
    test::SessionCookie session;
};

ItemListWorld& world() {
    static ItemListWorld instance;
    return instance;
}

void get_items(benchmark::State& state, const std::string& path) {
    ItemListWorld& w = world();
    test::HttpTestClient client(w.served.port);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const test::HttpReply reply = client.send_as(w.session, "GET", path);
        if (reply.status != 200) {
            state.SkipWithError(("status " + std::to_string(reply.status)).c_str());
            return;
        }
        bytes = reply.body.size();
        benchmark::DoNotOptimize(reply.body.data());
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_GetItemsAll(benchmark::State& state) { get_items(state, "/api/items"); }
void BM_GetItemsKeyword(benchmark::State& state) { get_items(state, "/api/items?q=SP0012"); }
void BM_GetItemsSecondaryBarcode(benchmark::State& state) { get_items(state, "/api/items?barcode=6900000050002"); }

// The two statements and the JSON document, without HTTP and serialisation.
void BM_ListItemsQuery(benchmark::State& state) {
    Db& db = world().served.mdb.db();
    for (auto _ : state) {
        nlohmann::json list = list_items(db, ItemListFilter{});
        if (list.size() != static_cast<std::size_t>(kItems)) {
            state.SkipWithError("wrong item count");
            return;
        }
        benchmark::DoNotOptimize(list);
    }
    state.counters["items"] = kItems;
}

}  // namespace

BENCHMARK(BM_GetItemsAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetItemsKeyword)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GetItemsSecondaryBarcode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListItemsQuery)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
