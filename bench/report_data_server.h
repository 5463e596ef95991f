// What every report benchmark starts from: the logger at WARN, the machine's cores
// printed, the report data set (generated into the build's bench cache the first time)
// loaded into an in-process server that is started in standalone mode, and the admin's
// session on it.
#pragma once

#include "core/logger.h"
#include "support/accounts.h"
#include "support/in_process_server.h"
#include "support/report_data_set.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

namespace vantri::bench {

struct ReportDataServer {
    ReportDataServer() {
        init_logger(LoggerConfig{.dir = {}, .level = static_cast<int>(LogLevel::WARN)});
        std::printf("cores: %u\n", std::thread::hardware_concurrency());
        const auto started = std::chrono::steady_clock::now();
        const auto file = test::cached_report_data_set(std::filesystem::path(VANTRI_BENCH_CACHE_DIR));
        test::load_report_data_set(served.mdb.db(), file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::printf("data set ready in %.1f s (%s)\n", took.count(), file.c_str());
        served.start_server("local");
        admin = test::sign_in(served.mdb.db(), 1);
    }

    test::InProcessServer served;
    test::SessionCookie admin;
};

}  // namespace vantri::bench
