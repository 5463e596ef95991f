// From starting a Release vantri-server process (standalone) to its access link, on a
// database of about 1 GB against an empty (migrated) one in the same run, each started
// in turn several times:
//   cached    the file as the last start left it in the page cache;
//   uncached  the file's pages dropped from the page cache before the start (written back
//             with fsync, then posix_fadvise POSIX_FADV_DONTNEED on the database file and
//             its log; the kernel drops the clean pages of that file only, so nothing else
//             on the shared machine is disturbed, and the server then reads the file from
//             the disk).
// The structural check of the file still runs at every start, behind the serving server:
// for each start the time it took is read from the server's log
// ("数据库结构检查完成 用时=…ms"), and the time from the start until it was logged.
// Goals: on the 1 GB file the link within 0.5 s cached, and within 1 s more than on the
// empty file uncached.
// Usage: startup_bench [megabytes, default 1024] [rounds, default 5]
#include "blob_fill.h"
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "support/files.h"
#include "support/served_http.h"
#include "support/server_process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Writes the file's pages back and asks the kernel to drop them from its cache.
void drop_from_page_cache(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// How much of the file the page cache holds, in per cent (mincore over a mapping).
double cached_percent(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    const std::size_t size = fs::file_size(file);
    void* map = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    ::close(fd);
    if (map == MAP_FAILED) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident((size + page - 1) / page);
    double share = 0;
    if (::mincore(map, size, resident.data()) == 0) {
        share = 100.0 * static_cast<double>(std::count_if(resident.begin(), resident.end(),
                                                           [](unsigned char r) { return (r & 1) != 0; })) /
                static_cast<double>(resident.size());
    }
    ::munmap(map, size);
    return share;
}

struct Started {
    double link_s = 0;
    double check_ms = -1;      // the check's own time, from the log
    double check_end_s = -1;   // from the start until the check's end was logged
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double longest(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

Started start_once(ServerSandbox& sandbox) {
    const fs::path log = sandbox.data_dir() / "logs" / "app.log";
    const std::size_t log_before = fs::exists(log) ? read_file(log).size() : 0;
    Started s;
    const auto from = Clock::now();
    auto server = sandbox.start();
    if (!wait_for_access_link(*server)) {
        std::fprintf(stderr, "no access link:\n%s\n%s\n", server->output(Stream::out).c_str(),
                     server->output(Stream::err).c_str());
        std::exit(1);
    }
    s.link_s = std::chrono::duration<double>(Clock::now() - from).count();
    static const std::regex done("数据库结构检查完成 用时=([0-9]+)ms");
    for (int waited = 0; waited < 120000; waited += 5) {
        const std::string text = read_file(log);
        std::smatch m;
        const std::string added = text.size() > log_before ? text.substr(log_before) : std::string();
        if (std::regex_search(added, m, done)) {
            s.check_end_s = std::chrono::duration<double>(Clock::now() - from).count();
            s.check_ms = std::stod(m[1]);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server->send_signal(SIGTERM);
    server->wait_exit();
    return s;
}

struct Series {
    std::vector<double> link, check, check_end;
    void add(const Started& s) {
        link.push_back(s.link_s);
        check.push_back(s.check_ms / 1000);
        check_end.push_back(s.check_end_s);
    }
};

void print_series(const char* what, const Series& s) {
    std::printf("  %-28s link median %6.3f s (longest %6.3f)   check %6.3f s   check ended after %6.3f s\n", what,
                median(s.link), longest(s.link), median(s.check), median(s.check_end));
}

}  // namespace

int main(int argc, char** argv) {
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    std::printf("startup_bench: %d MB database against an empty one, %d rounds, nproc %u\n", megabytes, rounds,
                std::thread::hardware_concurrency());

    ServerSandbox empty;
    ServerSandbox large;
    for (ServerSandbox* sandbox : {&empty, &large}) {
        fs::create_directories(sandbox->data_dir());
        Db db(sandbox->data_dir() / "app.db", 1);
        migrate(db);
        if (sandbox == &large) bench::fill_with_blobs(db, megabytes);
    }
    const fs::path large_file = large.data_dir() / "app.db";
    std::printf("  files: %.0f MB and %.1f MB\n", fs::file_size(large_file) / 1048576.0,
                fs::file_size(empty.data_dir() / "app.db") / 1048576.0);
    start_once(empty);  // the first start of each writes what a start leaves behind
    start_once(large);

    Series cached_empty, cached_large, uncached_empty, uncached_large;
    std::vector<double> left_cached;  // per cent of the large file still cached after the drop
    for (int round = 0; round < rounds; ++round) {
        cached_empty.add(start_once(empty));
        cached_large.add(start_once(large));
        for (ServerSandbox* sandbox : {&empty, &large}) {
            for (const char* name : {"app.db", "app.db-wal"}) drop_from_page_cache(sandbox->data_dir() / name);
        }
        uncached_empty.add(start_once(empty));
        for (const char* name : {"app.db", "app.db-wal"}) drop_from_page_cache(large.data_dir() / name);
        left_cached.push_back(cached_percent(large_file));
        uncached_large.add(start_once(large));
    }
    std::printf("cached\n");
    print_series("empty database", cached_empty);
    print_series("large database", cached_large);
    std::printf("  link on the large file: %.3f s (goal <= 0.5 s), ratio to the empty file %.2f\n",
                median(cached_large.link), median(cached_large.link) / median(cached_empty.link));
    std::printf("uncached (fsync + POSIX_FADV_DONTNEED before the start; %.1f %% of the large file still cached "
                "after it, at most)\n",
                longest(left_cached));
    print_series("empty database", uncached_empty);
    print_series("large database", uncached_large);
    std::printf("  link on the large file %.3f s, %.3f s more than the empty one (goal <= 1 s more)\n",
                median(uncached_large.link), median(uncached_large.link) - median(uncached_empty.link));
    return 0;
}
