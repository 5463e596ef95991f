// The memory of workbooks that an import refuses: eight uploads at once of an item
// workbook of 4,000 rows of 501 numbers (about 4.7 MB, within the upload limit, refused for
// too many cells) to a vantri-server process on 127.0.0.1, then a valid item import of
// 5,000 rows on the same server. The baseline in the same run is the input: the
// workbook's size, the eight bodies together, and the server's peak resident size (VmHWM)
// once it has started. Reports each answer, how long the burst took, the server's peak
// resident size after the burst (goal: under 256 MB) and after the valid import, and, in
// this process, the most the reader allocates at once (through operator new) for one such
// workbook with the item import's eight columns and with no column limit.
// Usage: refused_import_bench [uploads at once, default 8]
#include "allocation_peak.h"
#include "core/little_endian.h"
#include "core/zip_reader.h"
#include "exchange/import_steps.h"
#include "exchange/master_columns.h"
#include "exchange/xlsx_reader.h"
#include "export/xlsx_writer.h"
#include "support/app_error_of.h"
#include "support/http_client.h"
#include "support/served_http.h"
#include "support/server_process.h"
#include "support/xlsx_fixture.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

// VmHWM of the process, in bytes; 0 when it cannot be read.
double peak_resident(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) * 1024;
    }
    return 0;
}

std::string valid_item_workbook(int rows) {
    Sheet sheet("商品");
    sheet.add_header({"商品编码", "商品名称", "规格", "计量单位", "税率%", "启用"});
    for (int r = 1; r <= rows; ++r) {
        char code[16];
        std::snprintf(code, sizeof code, "RB%05d", r);
        sheet.add_text_row({code, "测试商品 " + std::to_string(r), "500ml", "件", "13", "是"});
    }
    return build_xlsx_bytes(sheet);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct ReaderRun {
    std::size_t peak = 0;  // bytes allocated at once at the most
    double seconds = 0;
    std::string refusal;
};

// The reader over the workbook with the column limit.
ReaderRun read_refused(const std::string& file, std::size_t columns) {
    ReaderRun run;
    const auto start = Clock::now();
    run.peak = bench::allocation_peak(
        [&] { run.refusal = app_error_of([&] { read_xlsx_sheet(file, kImportMaxRows, columns); }); });
    run.seconds = seconds_since(start);
    return run;
}

// zlib alone inflating every member of the workbook, in pieces of 64 KiB.
double inflate_seconds(const std::string& file) {
    std::vector<zipread::ZipEntry> entries;
    zipread::ZipFailure failure;
    zipread::read_central_directory(file, entries, failure);
    const auto start = Clock::now();
    for (const zipread::ZipEntry& entry : entries) {
        const std::size_t at = entry.local_header_offset;
        const std::size_t data = at + 30 + le16(file, at + 26) + le16(file, at + 28);
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + data));
        z.avail_in = static_cast<uInt>(entry.compressed_size);
        std::string piece(64 * 1024, '\0');
        int status = Z_OK;
        while (status == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(piece.data());
            z.avail_out = static_cast<uInt>(piece.size());
            status = inflate(&z, Z_NO_FLUSH);
        }
        inflateEnd(&z);
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    const int uploads = argc > 1 ? std::atoi(argv[1]) : 8;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    const std::string refused = number_grid_workbook({"编码", "名称"}, 4'000, 501);
    const std::string valid = valid_item_workbook(5'000);
    std::printf("refused workbook                    %.2f MiB (4,000 rows x 501 numbers)\n", refused.size() / kMiB);
    std::printf("baseline, %d bodies together         %.1f MiB\n", uploads, uploads * refused.size() / kMiB);

    std::printf("baseline, zlib inflating it        %.3f s\n", inflate_seconds(refused));
    for (const std::size_t columns : {master_columns(MasterKind::item).size(), kSheetMaxColumns}) {
        const ReaderRun run = read_refused(refused, columns);
        std::printf("reader, %5zu columns kept          %.3f s, peak %.1f MiB (%.2f x the file): %s\n", columns,
                    run.seconds, run.peak / kMiB, run.peak / static_cast<double>(refused.size()),
                    run.refusal.c_str());
    }

    ServerSandbox sandbox;
    auto server = sandbox.start();
    const auto link = wait_for_access_link(*server);
    if (!link) {
        std::fprintf(stderr, "server did not start: %s\n", server->output(Stream::err).c_str());
        return 1;
    }
    const SessionCookie session = trade_launch_token(*link);
    const double started = peak_resident(server->pid());
    std::printf("baseline, server peak after start  %.1f MiB (VmHWM)\n", started / kMiB);

    std::vector<HttpReply> replies(static_cast<std::size_t>(uploads));
    std::vector<std::thread> senders;
    const auto burst_start = Clock::now();
    for (std::size_t i = 0; i < replies.size(); ++i) {
        senders.emplace_back([&, i] {
            replies[i] = HttpTestClient(link->port).answer_within(std::chrono::seconds(120))
                             .send_as(session, "POST", "/api/items/import", refused);
        });
    }
    for (auto& sender : senders) sender.join();
    const double burst = std::chrono::duration<double>(Clock::now() - burst_start).count();
    std::map<std::string, int> answers;
    for (const HttpReply& reply : replies) ++answers[reply.error()];
    for (const auto& [answer, count] : answers) std::printf("  %d x %s\n", count, answer.c_str());
    const double after_burst = peak_resident(server->pid());
    std::printf("burst of %d uploads                 %.2f s\n", uploads, burst);
    std::printf("server peak after the burst        %.1f MiB (VmHWM; goal under 256 MB = 244.1 MiB)\n",
                after_burst / kMiB);

    const auto import_start = Clock::now();
    const HttpReply imported = HttpTestClient(link->port).answer_within(std::chrono::seconds(120))
                                   .send_as(session, "POST", "/api/items/import", valid);
    const double import_s = std::chrono::duration<double>(Clock::now() - import_start).count();
    std::printf("valid 5,000-row item import        %d, %.2f s, %s\n", imported.status, import_s,
                imported.status == 200 ? ("inserted " + imported.json()["inserted"].dump()).c_str()
                                       : imported.error().c_str());
    std::printf("server peak after the import       %.1f MiB (VmHWM)\n", peak_resident(server->pid()) / kMiB);
    server->send_signal(SIGTERM);
    server->wait_exit();
    // Uploads that waited longer than an import may wait for its turn are told so instead.
    const std::string too_many = "400 IMPORT_INVALID xlsx 单元格过多，请拆分后再导入";
    const std::string busy = "409 IMPORT_BUSY 另一个导入正在进行，请稍后重试";
    const bool refused_all = answers.contains(too_many) && answers[too_many] + answers[busy] == uploads;
    return refused_all && imported.status == 200 ? 0 : 1;
}
