// What the start-up step that carries ids on across restarts costs on a database of about
// 1 GB: the document seed plus 64 KB rows to the size (bench/blob_fill.h), in the same run
// against the cheapest read a start makes anyway (PRAGMA user_version). Each is timed on a
// database opened for that one call as the server opens it (four readers), 20 times; the
// first of each run starts with the file's pages as the fill left them in the page cache
// of the system, not from disk.
// Usage: stored_ids_bench [megabytes, default 1024]
#include "blob_fill.h"
#include "core/db/db.h"
#include "core/db/stored_ids.h"
#include "core/logger.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 20;

struct Times {
    double first = 0, median = 0, max = 0;
};

Times time_on_fresh_opens(const std::filesystem::path& file, const std::function<void(Db&)>& step) {
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        Db db(file, 4);
        const auto start = Clock::now();
        step(db);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Times t{ms.front(), 0, 0};
    std::sort(ms.begin(), ms.end());
    t.median = ms[ms.size() / 2];
    t.max = ms.back();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::ERROR)});
    test::MigratedDb mdb;
    test::seed_document_world(mdb.db());
    bench::fill_with_blobs(mdb.db(), megabytes);
    std::printf("database %.0f MB\n", static_cast<double>(std::filesystem::file_size(mdb.path())) / 1048576.0);

    std::int64_t largest = 0;
    const Times ids = time_on_fresh_opens(mdb.path(), [&](Db& db) { largest = continue_ids_after_stored(db); });
    const Times base = time_on_fresh_opens(mdb.path(), [](Db& db) { db.schema_version(); });
    std::printf("%-34s first %7.3f ms  median %7.3f ms  max %7.3f ms\n", "largest stored id (every table)", ids.first,
                ids.median, ids.max);
    std::printf("%-34s first %7.3f ms  median %7.3f ms  max %7.3f ms\n", "PRAGMA user_version (baseline)", base.first,
                base.median, base.max);
    std::printf("median ratio %.1f; largest id %lld\n", ids.median / base.median, static_cast<long long>(largest));
    return 0;
}
