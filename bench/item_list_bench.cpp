// GET /api/items over 10,000 items with 3 barcodes each, through the real HttpServer and
// its request gate on a loopback socket, against its baseline: the same two queries in
// one read transaction on a raw SQLite connection with the JSON written by hand. Also the
// keyword and barcode filters. Each benchmark warms up first and runs at least 2 s, five
// times; the medians are reported, and at the end the ratio of the whole list to the
// baseline (goal ≤ 1.5).
#include "core/logger.h"
#include "masterdata/item_list.h"
#include "support/accounts.h"
#include "support/http_client.h"
#include "support/in_process_server.h"
#include "support/sql_rows.h"
#include "support/temp_dir.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

using namespace vantri;

namespace {

// Measures the item list over HTTP, through list_items directly, and as a hand-coded SQLite read
// that builds the same JSON. ItemListWorld seeds the database, starts the server and compares both
// answers byte for byte before anything is timed, so the ratios compare equal output. Main builds
// that world first, then runs the registered benchmarks through MedianReporter, which keeps the
// medians from which the closing ratios are worked out.
constexpr int kItems = 10000;
constexpr int kBarcodesPerItem = 3;

// The baseline: the list's two statements on a connection of its own, JSON by hand.
class HandWrittenList {
public:
    explicit HandWrittenList(const std::filesystem::path& file) {
        sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
    }
    ~HandWrittenList() { sqlite3_close(db_); }

    // Reads the items in code order, attaches their barcodes through an id-to-index map, then
    // writes the JSON in a single pass. The result must stay byte-identical to the server's
    // answer, because ItemListWorld compares the two.
    std::string run() const {
        struct Row {
            std::int64_t id, unit_id, category_id, tax_rate_bp, status;
            std::string code, name, spec, unit, category_name, barcode;
            std::vector<std::string> barcodes;
        };
        std::vector<Row> rows;
        std::unordered_map<std::int64_t, std::size_t> position;
        // A plain BEGIN takes its snapshot at the first SELECT, and both queries then read that
        // same state, so a barcode cannot belong to an item the first query missed.
        sqlite3_exec(db_, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        const char* sql = R"(SELECT i.id, i.code, i.name, i.spec, i.unit, i.unit_id, i.category_id,
            COALESCE(c.name, ''), i.tax_rate_bp, i.barcode, i.status
            FROM item i LEFT JOIN item_category c ON c.id = i.category_id WHERE i.is_deleted = 0 ORDER BY i.code;)";
        sqlite3_prepare_v2(db_, sql, -1, &st, nullptr);
        // Captures st by reference, so it also serves the second statement. The column must not be
        // NULL, as std::string cannot be built from a null pointer; this is why the category name,
        // which the LEFT JOIN may leave empty, goes through COALESCE.
        const auto text = [&](int col) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, col))); };
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Remembers the index the row is about to get, which stays valid as the vector grows,
            // unlike a pointer to the row.
            position.emplace(sqlite3_column_int64(st, 0), rows.size());
            rows.push_back(Row{sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 5), sqlite3_column_int64(st, 6),
                               sqlite3_column_int64(st, 8), sqlite3_column_int64(st, 10), text(1), text(2), text(3),
                               text(4), text(7), text(9), {}});
        }
        sqlite3_finalize(st);
        // The ids are integers just read from the database, so they go into the text unquoted, as
        // in IN (1, 2, 3), and no bound-parameter limit applies.
        std::string ids_sql = "SELECT item_id, barcode FROM item_barcode WHERE item_id IN (";
        for (std::size_t i = 0; i < rows.size(); ++i) ids_sql += (i ? ", " : "") + std::to_string(rows[i].id);
        // Puts the primary barcode first within an item, then the others by id; the order ends up
        // in the JSON array and so is part of the comparison.
        ids_sql += ") ORDER BY item_id, is_primary DESC, id;";
        sqlite3_prepare_v2(db_, ids_sql.c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) rows[position[sqlite3_column_int64(st, 0)]].barcodes.push_back(text(1));
        sqlite3_finalize(st);
        sqlite3_exec(db_, "COMMIT;", nullptr, nullptr, nullptr);

        std::string out = "[";
        // Escapes quotes and backslashes but not control characters, which is enough for the
        // seeded text. A value a"b comes out as "a\"b".
        const auto str = [&out](const std::string& s) {
            out += '"';
            for (char c : s) {
                if (c == '"' || c == '\\') out += '\\';
                out += c;
            }
            out += '"';
        };
        for (const Row& r : rows) {
            // The opening bracket alone has length 1, so the first item gets no comma, and an
            // empty list becomes [].
            if (out.size() > 1) out += ',';
            // The keys are written in alphabetical order without spaces. A reordered key or an
            // added blank would make the start-up comparison fail.
            out += "{\"barcode\":";
            str(r.barcode);
            out += ",\"barcodes\":[";
            for (std::size_t i = 0; i < r.barcodes.size(); ++i) {
                if (i) out += ',';
                str(r.barcodes[i]);
            }
            out += "],\"category_id\":" + std::to_string(r.category_id) + ",\"category_name\":";
            str(r.category_name);
            out += ",\"code\":";
            str(r.code);
            out += ",\"id\":" + std::to_string(r.id) + ",\"name\":";
            str(r.name);
            out += ",\"spec\":";
            str(r.spec);
            out += std::string(",\"status\":") + (r.status ? "true" : "false") +
                   ",\"tax_rate_bp\":" + std::to_string(r.tax_rate_bp) + ",\"unit\":";
            str(r.unit);
            out += ",\"unit_id\":" + std::to_string(r.unit_id) + "}";
        }
        out += "]";
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// One database with the items, a server over it and the baseline, shared by every
// benchmark, warmed up before the first is timed.
struct ItemListWorld {
    ItemListWorld() {
        init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});
        // Item 5 becomes SP000005 with barcode 6900000000050, and its barcode rows end in 50, 51
        // and 52, the first being primary and equal to the item's own. Multiplying by 10 leaves
        // one digit for the barcode index, so more than 10 barcodes per item would collide with
        // the next item's.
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
        test::HttpTestClient client(served.port);
        const test::HttpReply reply = client.send_as(session, "GET", "/api/items");
        // Besides proving that both sides do the same work, this stops the program when the seed,
        // sign-in or server failed, before a meaningless time is taken.
        if (reply.status != 200 || reply.body != baseline.run()) {
            std::fprintf(stderr, "the server's list differs from the baseline's\n");
            std::exit(1);
        }
        // Runs both sides equally often, so neither enters its first timed run with colder caches.
        for (int i = 0; i < 5; ++i) {
            client.send_as(session, "GET", "/api/items");
            baseline.run();
        }
    }

    // Member order matters: baseline takes its path from served, so it must come after it.
    // Destruction runs in reverse, closing the baseline's connection first and removing the log
    // directory last.
    test::TempDir logs;
    test::InProcessServer served;
    test::SessionCookie session;
    // Opened before the constructor body inserts the items; it still sees them, since each run
    // starts a new read transaction.
    HandWrittenList baseline{served.mdb.path()};
};

// Built on the first call, which main makes before running the benchmarks, so seeding and warm-up
// stay out of the timings.
ItemListWorld& world() {
    static ItemListWorld instance;
    return instance;
}

// The client is created before the timed loop, so an iteration covers one request and its complete
// reply. A status other than 200 marks the benchmark as failed and leaves at once, which keeps
// fast error replies out of the medians.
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
}

void BM_GetItemsAll(benchmark::State& state) { get_items(state, "/api/items"); }
// Of the seeded codes, SP001200 to SP001299 contain this keyword, 100 items in all.
void BM_GetItemsKeyword(benchmark::State& state) { get_items(state, "/api/items?q=SP0012"); }
// The digits after 69 are 50002, that is 5000 × 10 + 2: the third barcode of item 5000, which is
// not its primary one.
void BM_GetItemsSecondaryBarcode(benchmark::State& state) { get_items(state, "/api/items?barcode=6900000050002"); }

void BM_HandWrittenBaseline(benchmark::State& state) {
    const HandWrittenList& baseline = world().baseline;
    for (auto _ : state) benchmark::DoNotOptimize(baseline.run());
}

// The list's statements and JSON text without HTTP.
void BM_ListItemsWithoutHttp(benchmark::State& state) {
    Db& db = world().served.mdb.db();
    for (auto _ : state) benchmark::DoNotOptimize(list_items(db, ItemListFilter{}));
}

// Prints the usual console table and also stores the medians for main to divide.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as mean and standard
            // deviation, so the median has to be picked by name.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // The plain function name is the key, since the full run name also carries
                // settings such as the minimum time. Times are in the benchmark's own unit; the
                // ratios hold because LIST_BENCHMARK sets milliseconds throughout.
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

}  // namespace

// Real time is needed because the server works on other threads, whose CPU time would not be
// charged to the benchmark thread.
#define LIST_BENCHMARK(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true)

LIST_BENCHMARK(BM_HandWrittenBaseline);
LIST_BENCHMARK(BM_GetItemsAll);
LIST_BENCHMARK(BM_ListItemsWithoutHttp);
LIST_BENCHMARK(BM_GetItemsKeyword);
LIST_BENCHMARK(BM_GetItemsSecondaryBarcode);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    world();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medians;
    // A filter on the command line can leave benchmarks out, so a ratio is printed only when both
    // medians exist. For example, 30 ms over 20 ms prints 1.50.
    if (m.count("BM_GetItemsAll") && m.count("BM_HandWrittenBaseline")) {
        std::printf("cores: %u\nGET /api/items / hand-written baseline (medians): %.2f (goal ≤ 1.5)\n",
                    std::thread::hardware_concurrency(),
                    m.at("BM_GetItemsAll") / m.at("BM_HandWrittenBaseline"));
    }
    if (m.count("BM_ListItemsWithoutHttp") && m.count("BM_HandWrittenBaseline")) {
        std::printf("list_items without HTTP / baseline: %.2f\n",
                    m.at("BM_ListItemsWithoutHttp") / m.at("BM_HandWrittenBaseline"));
    }
    benchmark::Shutdown();
    return 0;
}
