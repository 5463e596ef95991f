// The resident size of an idle server after a burst of work: memory freed by large
// requests is given back once the server has gone quiet.
#include "process/serving.h"
#include "support/eventually.h"
#include "support/xlsx_fixture.h"

#include <fstream>
#include <thread>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

std::int64_t resident_bytes(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    }
    ADD_FAILURE() << "no VmRSS in /proc/" << pid << "/status";
    return 0;
}

// An item sheet of 4,000 rows of 501 numbers, more than two million cells, which the
// reader counts row by row before it refuses the workbook as too many cells.
std::string refused_workbook() { return number_grid_workbook({"编码", "名称"}, 4'000, 501); }

}  // namespace

using IdleServer = ServedProcessTest;

TEST_F(IdleServer, AnIdleServerSettlesBelow64MBAfterABurstOfRefusedUploads) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator, its shadow memory and quarantine stand in for the C library's heap "
                    "whose memory this checks; the Release stage of scripts/test.sh runs it against the release build";
#endif
    serve();
    const std::string workbook = refused_workbook();
    ASSERT_GT(workbook.size(), 1u * kMiB);
    ASSERT_LT(workbook.size(), 5u * kMiB) << "within the upload limit";

    std::vector<HttpReply> replies(8);
    std::vector<std::thread> uploads;
    for (std::size_t i = 0; i < replies.size(); ++i) {
        uploads.emplace_back([&, i] {
            replies[i] = HttpTestClient(link.port).answer_within(std::chrono::seconds(240))
                             .send_as(session, "POST", "/api/items/import", workbook);
        });
    }
    for (auto& upload : uploads) upload.join();
    // Imports run one at a time; on a busy machine the last may not get their turn in time.
    const std::string too_many = "400 IMPORT_INVALID xlsx 单元格过多，请拆分后再导入";
    std::size_t read = 0;
    for (const auto& reply : replies) {
        if (reply.error() == too_many) {
            ++read;
        } else {
            EXPECT_EQ(reply.error(), "409 IMPORT_BUSY 另一个导入正在进行，请稍后重试");
        }
    }
    EXPECT_GE(read, 1u) << "the upload served first is read";

    std::int64_t resident = 0;
    const bool settled = eventually(
        [&] {
            resident = resident_bytes(server->pid());
            return resident < 64 * kMiB;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(settled) << "still " << resident / kMiB << " MiB resident a minute after the burst";
    EXPECT_EQ(call("GET", "/api/me").status, 200);
}
