// The stock-ledger report through the real server, over ledger rows planted as approval
// and reversal write them: a purchase receipt on 03-01 of 10 at 10.00, a sales issue on
// 03-05 of 5 (cost 50.00) and the issue's reversal. Paged JSON, filters, the number
// readers, the streamed CSV and XLSX exports, temporary files and failures.
#include "support/file_mode.h"
#include "support/python_readers.h"
#include "support/scoped_env.h"
#include "support/server_fixture.h"
#include "support/temp_dir.h"
#include "support/test_sockets.h"

#include "core/logger.h"
#include "export/csv.h"
#include "support/eventually.h"
#include "support/files.h"

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

using namespace vantri;
using namespace vantri::test;

namespace {

// Each test asks a running server for the ledger over HTTP and checks the reply against these
// three planted movements. Quantities are stored in ten-thousandths and money in cents, so a qty
// of 100000 reads as 10 and an amount of 10000 as 100.00. The fixture plants the rows, starts the
// server and then logs in, and `ledger` sends its queries with that session. SlowReader stands in
// for the ordinary client where a download has to stay open or be dropped midway. The last test
// stops the fixture's server and runs another with a failing export route.
constexpr const char* kWorld = R"sql(
INSERT INTO item (id, code, name, unit, unit_id, tax_rate_bp, status, is_deleted, created_at, updated_at)
VALUES (1, 'A001', '商品A', '件', (SELECT id FROM unit WHERE code = 'JIAN'), 1300, 1, 0,
        '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, status, created_at)
VALUES (1, 'RK20250301-0001', 'PUR_IN', '2025-03-01', 1, 'APPROVED', '2025-03-01 09:00:00'),
       (2, 'CK20250305-0001', 'SAL_OUT', '2025-03-05', 1, 'VOIDED', '2025-03-05 10:00:00');
INSERT INTO doc_line (id, doc_id, line_no, item_id, qty, price_cents, amount_cents)
VALUES (11, 1, 1, 1, 100000, 1000, 10000), (21, 2, 1, 1, 50000, 2000, 10000);
INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, amount_cents, created_at)
VALUES (1001, 1, 11, 'PUR_IN', '2025-03-01 09:00:00', 1, 1, 100000, 10000, '2025-03-01 09:00:00'),
       (1002, 2, 21, 'SAL_OUT', '2025-03-05 10:00:00', 1, 1, -50000, -5000, '2025-03-05 10:00:00'),
       (1003, 2, 21, 'REVERSE', '2025-03-06 11:00:00', 1, 1, 50000, 5000, '2025-03-06 11:00:00');
)sql";

class StockLedgerReport : public ServerFixture {
protected:
    void SetUp() override {
        exec(kWorld);
        start_server("local");
        admin = admin_session();
    }
    HttpReply ledger(const std::string& query) { return as_admin("GET", "/api/reports/stock-ledger" + query); }
    // Counts the audit entries for exports, which shows whether a request was recorded as a
    // completed download.
    std::int64_t export_rows() { return mdb.query_int("SELECT COUNT(*) FROM audit_log WHERE action = 'export'"); }

    // `n` more issue rows of item A, one per line, newest last.
    void plant_many(int n) {
        // Generates the rows inside the database with a recursive query, so 150,000 of them need
        // one statement. Ids start at 5001, clear of the planted 1001 to 1003, and the time of
        // 03-07 puts them ahead of those in the listing. `n` must be at least 1, since the first
        // row is made without a check.
        exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
             ") INSERT INTO stock_ledger (id, doc_id, doc_line_id, biz_type, biz_time, warehouse_id, item_id, qty, "
             "amount_cents, created_at) SELECT 5000 + i, 2, 100000 + i, 'SAL_OUT', '2025-03-07 08:00:00', 1, 1, -10000, "
             "-1000, '2025-03-07 08:00:00' FROM k;");
    }
};

// Splits at CRLF and drops whatever follows the last one, so "a\r\nb" gives only "a". A last CSV
// line without its terminator would therefore show up as a missing line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2) {
        lines.push_back(text.substr(start, at - start));
    }
    return lines;
}

TEST_F(StockLedgerReport, ListsEveryRowNewestFirstWithReversalsLabelled) {
    const HttpReply reply = ledger("");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const nlohmann::json page = reply.json();
    EXPECT_EQ(page["total"], 3);
    EXPECT_EQ(page["limit"], 200);
    EXPECT_EQ(page["offset"], 0);
    EXPECT_EQ(page["truncated"], false);
    EXPECT_EQ(page["cost_basis"], "INCLUSIVE");
    EXPECT_EQ(page["cost_basis_changed_at"], "");
    // The reversal cancels the issue: 10 - 5 + 5 = 10 and 10000 - 5000 + 5000 = 10000 cents.
    EXPECT_EQ(page["totals"], nlohmann::json({{"qty", "10"}, {"amount_cents", 10000}}));
    const nlohmann::json& rows = page["rows"];
    ASSERT_EQ(rows.size(), 3u);
    // Compares the whole object, so an added or a missing field fails too. The reversal row points
    // at the issue's own document: `doc_date` is the document's 03-05, while `biz_time` is the
    // 03-06 of the reversal.
    EXPECT_EQ(rows[0], nlohmann::json({{"id", 1003},
                                       {"biz_time", "2025-03-06 11:00:00"},
                                       {"biz_type", "REVERSE"},
                                       {"biz_type_label", "反审核回冲（原单 2025-03-05）"},
                                       {"is_reverse", true},
                                       {"biz_category", ""},
                                       {"doc_no", "CK20250305-0001"},
                                       {"doc_date", "2025-03-05"},
                                       {"item_code", "A001"},
                                       {"item_name", "商品A"},
                                       {"warehouse_name", mdb.query_text("SELECT name FROM warehouse WHERE id = 1")},
                                       {"qty", "5"},
                                       {"amount_cents", 5000}}));
    EXPECT_EQ(rows[1]["biz_type_label"], "销售出库");
    EXPECT_EQ(rows[1]["is_reverse"], false);
    EXPECT_EQ(rows[1]["qty"], "-5");
    EXPECT_EQ(rows[2]["biz_type"], "PUR_IN");
}

TEST_F(StockLedgerReport, FiltersAndPagingSelectTheirRows) {
    struct Case {
        const char* query;
        std::size_t rows;
        std::int64_t total;
        bool truncated;
        int limit;
        int offset;
    };
    // Flow goes by the sign of the quantity: "in" finds the purchase and the reversal. An unknown
    // flow, "IN" included, filters nothing. A limit of 0 or -1 means no limit and is echoed as
    // given, whereas a negative offset becomes 0. Both date bounds include their whole day.
    // Numbers are read from their leading digits: "12abc" is item 12, which has no rows, and "1x"
    // is item 1.
    const Case cases[] = {
        {"?flow=out", 1, 1, false, 200, 0},         {"?flow=in", 2, 2, false, 200, 0},
        {"?flow=IN", 3, 3, false, 200, 0},          {"?flow=x", 3, 3, false, 200, 0},
        {"?limit=2", 2, 3, true, 2, 0},             {"?limit=0", 3, 3, false, 0, 0},
        {"?limit=-1", 3, 3, false, -1, 0},          {"?limit=2&offset=2", 1, 3, false, 2, 2},
        {"?offset=-5", 3, 3, false, 200, 0},        {"?from=2025-03-05", 2, 2, false, 200, 0},
        {"?to=2025-03-01", 1, 1, false, 200, 0},    {"?from=2025-03-02&to=2025-03-05", 1, 1, false, 200, 0},
        {"?to=2025-03-06", 3, 3, false, 200, 0},    {"?from=2025-03-06", 1, 1, false, 200, 0},
        {"?item_id=2", 0, 0, false, 200, 0},        {"?warehouse_id=1", 3, 3, false, 200, 0},
        {"?biz_category=GIFT", 0, 0, false, 200, 0}, {"?item_id=12abc", 0, 0, false, 200, 0},
        {"?item_id=1x", 3, 3, false, 200, 0},
    };
    for (const Case& c : cases) {
        const HttpReply reply = ledger(c.query);
        ASSERT_EQ(reply.status, 200) << c.query << reply.body;
        const nlohmann::json page = reply.json();
        EXPECT_EQ(page["rows"].size(), c.rows) << c.query;
        EXPECT_EQ(page["total"], c.total) << c.query;
        // Truncated means that rows remain after this page: limit 2 shows 2 of 3, while limit 2
        // with offset 2 shows the third and last one.
        EXPECT_EQ(page["truncated"], c.truncated) << c.query;
        EXPECT_EQ(page["limit"], c.limit) << c.query;
        EXPECT_EQ(page["offset"], c.offset) << c.query;
    }
    EXPECT_EQ(ledger("?flow=out").json()["rows"][0]["id"], 1002);
}

TEST_F(StockLedgerReport, MalformedNumbersAndDatesAreRefusedNamingTheParameter) {
    // A number is refused when it has no leading digits or does not fit its type: 99999999999 is
    // beyond 32 bits, and the twenty nines are beyond 64.
    const std::pair<const char*, const char*> cases[] = {
        {"?item_id=abc", "item_id"},           {"?item_id=", "item_id"},     {"?limit=99999999999", "limit"},
        {"?warehouse_id=-", "warehouse_id"},   {"?offset=x", "offset"},      {"?customer_id=99999999999999999999", "customer_id"},
    };
    for (const auto& [query, name] : cases) {
        EXPECT_EQ(ledger(query).error(), std::string("400 INVALID_INPUT 参数格式不正确: ") + name) << query;
    }
    // Dates shorter than the full ten characters are refused, even when just the last digit is
    // missing.
    for (const auto& [query, name] : {std::pair{"?to=2025-03", "to"}, std::pair{"?from=2025-03-0", "from"}}) {
        EXPECT_EQ(ledger(query).error(), std::string("400 INVALID_INPUT 日期格式应为 YYYY-MM-DD: ") + name) << query;
    }
    EXPECT_EQ(export_rows(), 0);
}

TEST_F(StockLedgerReport, TheCsvExportStreamsEveryRowWhateverThePage) {
    // Limit 10 with offset 5 would leave an empty page of the three rows; the export ignores both.
    const HttpReply reply = ledger("?format=csv&limit=10&offset=5");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(reply.header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(reply.header_count("Content-Length"), 0u);
    const std::string disposition = reply.header("Content-Disposition");
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"stock-ledger-")) << disposition;
    // The file name carries the day of the export, so only its length is compared, with any
    // eight-digit date as the pattern.
    EXPECT_EQ(disposition.size(), std::string("attachment; filename=\"stock-ledger-20250101.csv\"").size());
    ASSERT_TRUE(reply.body.starts_with(kUtf8Bom));
    // The byte order mark takes three bytes in UTF-8 and would otherwise stick to the first cell.
    const std::vector<std::string> lines = lines_of(reply.body.substr(3));
    // Three ledger rows plus seven others: four lines of description, a blank one, the column
    // headings and the total.
    ASSERT_EQ(lines.size(), 3u + 7u);
    EXPECT_EQ(lines[0], "报表,库存流水明细");
    EXPECT_EQ(lines[1], "筛选条件,全部期间；商品 全部；仓库 全部；方向 全部；业务类型 全部；成本口径 含税价；共 3 行；全部导出");
    EXPECT_TRUE(lines[2].starts_with("导出时间,"));
    EXPECT_TRUE(lines[3].starts_with("金额说明,"));
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "时间,类型,业务类型,单据号,商品编码,商品名称,仓库,数量,金额（元）");
    EXPECT_TRUE(lines[6].starts_with("2025-03-06 11:00:00,反审核回冲（原单 2025-03-05）,,CK20250305-0001,A001,商品A,"));
    EXPECT_TRUE(lines[6].ends_with(",5,50.00"));
    EXPECT_TRUE(lines[7].ends_with(",-5,-50.00"));
    EXPECT_EQ(lines[9], "合计,,,,,,,10,100.00");
    EXPECT_EQ(export_rows(), 1);

    // The description shows the filter as it was applied: the unknown "IN" reads as 方向 全部. The
    // format is case-sensitive as well, so "CSV" below falls back to JSON.
    const HttpReply upper = ledger("?format=csv&flow=IN&item_id=1");
    ASSERT_EQ(upper.status, 200);
    EXPECT_NE(upper.body.find("商品 ID 1；仓库 全部；方向 全部；"), std::string::npos);
    EXPECT_EQ(ledger("?format=CSV").header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(StockLedgerReport, TheXlsxExportIsAWorkbookWithAmountCells) {
    // The category sits on the document, not on the ledger row. Document 1 is the purchase, the
    // oldest movement, so 赠品 is expected in the last data row.
    exec("UPDATE doc_header SET biz_category = 'GIFT' WHERE id = 1;");
    const HttpReply reply = ledger("?format=xlsx&limit=1");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("Content-Type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    // Unlike the CSV, the workbook is sent with its length known in advance.
    EXPECT_EQ(reply.header("Content-Length"), std::to_string(reply.body.size()));
    EXPECT_TRUE(reply.header("Content-Disposition").ends_with(".xlsx\""));
    const nlohmann::json sheet = python_xlsx_sheet(reply.body);
    ASSERT_TRUE(sheet.is_object());
    EXPECT_EQ(sheet["title"], "库存流水明细");
    const nlohmann::json& rows = sheet["rows"];
    ASSERT_EQ(rows.size(), 6u + 3u + 1u);
    EXPECT_EQ(rows[0][0]["v"], "报表");
    EXPECT_EQ(rows[3][0]["v"], "金额说明");
    EXPECT_TRUE(rows[4][0]["v"].is_null());
    EXPECT_EQ(rows[5][8]["v"], "金额（元）");
    EXPECT_TRUE(rows[5][8]["bold"].get<bool>());
    EXPECT_EQ(rows[8][2]["v"], "赠品");
    // The quantity is a text cell, while the amount is a number with a two-decimal format, so a
    // spreadsheet can calculate with it.
    EXPECT_EQ(rows[8][7]["v"], "10");
    EXPECT_EQ(rows[8][8]["v"], 100.0);
    EXPECT_EQ(rows[8][8]["fmt"], "0.00");
    EXPECT_EQ(rows[9][0]["v"], "合计");
    EXPECT_EQ(rows[9][8]["v"], 100.0);
}

TEST_F(StockLedgerReport, WithoutATemporaryDirectoryTheWorkbookFailsAndTheCsvStillStreams) {
    TempDir tmp;
    ScopedEnv env;
    // The directory "missing" is never created, so the server cannot write its workbook file
    // there.
    env.set_temp_dir(tmp.path() / "missing");
    EXPECT_EQ(ledger("?format=xlsx").body, R"({"code":"EXPORT_FAILED","message":"导出文件生成失败"})");
    EXPECT_EQ(ledger("?format=xlsx").status, 500);
    // Neither failed workbook request leaves an audit entry; the CSV after them, which needs no
    // temporary file, leaves one.
    EXPECT_EQ(export_rows(), 0);
    EXPECT_EQ(ledger("?format=csv").status, 200);
    EXPECT_EQ(export_rows(), 1);
}

// A client reading its download through a small receive window: `take` reads what it
// is given; `trickle` reads on in the background at about 20 KB/s until destroyed.
class SlowReader {
public:
    SlowReader(int port, const SessionCookie& session, const std::string& path) {
        fd_ = test::open_tcp_socket();
        // The receive buffer has to be set before connecting, because TCP settles its window
        // scaling in the handshake. With a small window, unread data soon holds up the sending
        // server.
        const int window = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&window), sizeof window);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(test::connect_to(fd_, addr));
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                    "\r\nCookie: sid=" + session.token + "\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(test::send_on(fd_, request.data(), request.size()), static_cast<long>(request.size()));
    }
    // The order matters: the thread is stopped and joined before the socket is closed, or it could
    // read from a closed descriptor. Closing with data still unread is what aborts a download.
    ~SlowReader() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        test::close_test_socket(fd_);
    }
    // Reads up to `n` bytes (waiting for the first); what arrived.
    std::string take(std::size_t n) {
        std::string got(n, '\0');
        const long r = test::receive_on(fd_, got.data(), n);
        // An error and the end of the stream both come back as an empty string.
        got.resize(r > 0 ? static_cast<std::size_t>(r) : 0);
        return got;
    }
    // The thread captures `this`, so the reader must stay at one address; the test keeps its
    // readers behind unique_ptr for its growing vector.
    void trickle() {
        reader_ = std::thread([this] {
            while (!stop_) {
                const std::string more = take_within(2048, 100);
                // The lock is taken after the read, so `has_seen` never waits for the network.
                std::lock_guard lock(mutex_);
                seen_ += more;
            }
        });
    }
    bool has_seen(const std::string& text) {
        std::lock_guard lock(mutex_);
        // Searches everything received so far, so text split over two reads is still found.
        return seen_.find(text) != std::string::npos;
    }

private:
    // At most `n` bytes, and one read per `pace_ms` at most.
    std::string take_within(std::size_t n, int pace_ms) {
        // The deadline is set before waiting, so waiting and reading count towards the pace. 2048
        // bytes every 100 ms make about 20 KB/s.
        const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(pace_ms);
        std::string got;
        // Reading only when data is ready keeps `take` from blocking, so the loop sees `stop_`
        // again after about one pace.
        if (test::wait_readable(fd_, pace_ms) == 1) got = take(n);
        std::this_thread::sleep_until(next);
        return got;
    }

    test::TestSocket fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex mutex_;
    std::string seen_;
};

TEST_F(StockLedgerReport, SlowDownloadsKeepNoPooledReaderFromOtherRequests) {
    // Each of these CSV lines takes at least 75 bytes, more than 11 MB in all. At 20 KB/s that
    // lasts about nine minutes, so the downloads are still running during the checks below.
    plant_many(150'000);  // far more than the socket buffers hold
    std::vector<std::unique_ptr<SlowReader>> downloads;
    for (int i = 0; i < 5; ++i) {
        downloads.push_back(std::make_unique<SlowReader>(port, admin, "/api/reports/stock-ledger?format=csv"));
        downloads.back()->trickle();
    }
    // Every download's rows are being read from the database once its body has begun;
    // with the pooled readers held by them, a fifth one would never begin.
    for (auto& d : downloads) ASSERT_TRUE(eventually([&] { return d->has_seen("报表,库存流水明细"); }));
    const HttpReply report = ledger("?limit=1");
    EXPECT_EQ(report.status, 200) << report.body;
    EXPECT_EQ(report.json()["total"], 150'003);
    downloads.clear();

    // Each pass drops its download when `aborted` goes out of scope. Taking the first bytes
    // beforehand makes sure that the response had begun.
    for (int i = 0; i < 6; ++i) {
        SlowReader aborted(port, admin, "/api/reports/stock-ledger?format=csv");
        ASSERT_TRUE(aborted.take(1000).starts_with("HTTP/1.1 200"));
    }
    std::vector<std::thread> parallel;
    // Sized beforehand, so each thread writes an element of its own and no lock is needed. Five
    // requests at once would find out readers that the aborted downloads had failed to give back.
    std::vector<int> statuses(5, 0);
    for (int i = 0; i < 5; ++i) {
        parallel.emplace_back([this, i, &statuses] { statuses[i] = ledger("?limit=1").status; });
    }
    for (auto& t : parallel) t.join();
    EXPECT_EQ(statuses, std::vector<int>(5, 200));
}

TEST_F(StockLedgerReport, WorkbookFilesArePrivateWhileSentAndGoneAfterwards) {
    // Enough rows for the transfer to be still under way when the directory is inspected.
    plant_many(20'000);
    TempDir tmp;
    ScopedEnv env;
    env.set_temp_dir(tmp.path());
    auto workbook_files = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
            if (e.path().filename().string().starts_with("vantri-xlsx-")) found.push_back(e.path());
        }
        return found;
    };
    {
        SlowReader download(port, admin, "/api/reports/stock-ledger?format=xlsx");
        ASSERT_TRUE(download.take(1000).starts_with("HTTP/1.1 200"));
        const auto files = workbook_files();
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(test::has_mode(files[0], 0600));
    }  // aborted midway
    // The server notices the closed connection in its own time, so the removal is polled for. A
    // completed download has to clean up in the same way.
    EXPECT_TRUE(eventually([&] { return workbook_files().empty(); }));
    ASSERT_EQ(ledger("?format=xlsx").status, 200);
    EXPECT_TRUE(eventually([&] { return workbook_files().empty(); }));
}

TEST_F(StockLedgerReport, AWriterThatThrowsEndsTheTransferVisiblyAndTheServerGoesOn) {
    stop_server();
    TempDir logs;
    init_logger(LoggerConfig{.dir = logs.path(), .level = static_cast<int>(LogLevel::INFO)});
    InProcessServer other;
    // The additional route is set before the server starts. Its writer fails only after 1000 rows
    // of 405 to 407 bytes, about 407 KB, so part of the body has already gone out.
    other.extra_routes = {{Method::Get, "/test~broken-export", "", [](const httplib::Request&, httplib::Response& res) {
                               send_csv_stream(res, "broken.csv", [](httplib::DataSink& sink, CsvStream& out) {
                                   for (int i = 0; i < 1000; ++i) {
                                       csv_append_row(out.buffer, {std::to_string(i), std::string(400, 'x')});
                                       // A false result from the flush ends the writer early, as
                                       // the data can no longer be delivered.
                                       if (!csv_flush_if_full(sink, out)) return false;
                                   }
                                   throw std::runtime_error("行读取失败");
                               });
                           }}};
    other.start_server("local");
    const std::string raw = HttpTestClient(other.port).raw(
        "GET /test~broken-export HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(other.port) + "\r\n\r\n");
    close_logger();
    // The status line was sent before the exception, so it stays 200 and only the missing end of
    // the body tells the client of the failure.
    EXPECT_TRUE(raw.starts_with("HTTP/1.1 200"));
    EXPECT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos);
    EXPECT_GT(raw.size(), 262'144u);
    EXPECT_FALSE(raw.ends_with("0\r\n\r\n"));  // no final chunk: the client sees a cut transfer
    EXPECT_NE(read_file(logs / "app.log").find("导出中断: 行读取失败"), std::string::npos);
    EXPECT_EQ(HttpTestClient(other.port).get("/api/health").status, 200);
}

}  // namespace
