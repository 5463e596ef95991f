// The workbook reader over a 50,000-row, 8-column item sheet whose texts are shared
// strings (as spreadsheet programs write them), with the row limit raised to fit, beside
// a baseline in the same run: zlib inflating the same two parts into buffers of their
// sizes and one plain pass over their bytes counting tags. Reports medians of five runs,
// rows per second, the ratio reader / baseline, and the peak the reader allocated beside
// the file's and the parts' sizes.
// Usage: xlsx_reader_bench [rows, default 50000]
#include "core/little_endian.h"
#include "core/zip_reader.h"
#include "exchange/xlsx_reader.h"
#include "support/xlsx_fixture.h"

#include "allocation_peak.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vantri;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRuns = 5;

std::string column_cell(char column, int row, const std::string& attributes, const std::string& value) {
    return "<c r=\"" + std::string(1, column) + std::to_string(row) + "\"" + attributes + "><v>" + value + "</v></c>";
}

// Captions in row 1 and `rows` item rows: code, name and barcode unique, spec, unit,
// category and the yes/no cell from a few values, the tax rate a number.
std::string item_workbook(int rows) {
    std::vector<std::string> strings;
    const auto shared = [&strings](std::string text) {
        strings.push_back(std::move(text));
        return std::to_string(strings.size() - 1);
    };
    const char* captions[] = {"商品编码", "商品名称", "规格", "计量单位", "分类路径", "条码", "税率%", "启用"};
    std::string sheet = "<row r=\"1\" spans=\"1:8\">";
    for (int c = 0; c < 8; ++c) sheet += column_cell(static_cast<char>('A' + c), 1, " t=\"s\"", shared(captions[c]));
    sheet += "</row>";
    const std::string specs[] = {shared("500ml"), shared("1L"), shared("250g"), shared("12支/盒")};
    const std::string units[] = {shared("瓶"), shared("箱"), shared("件")};
    const std::string categories[] = {shared("食品/饮料"), shared("食品/零食"), shared("日用/清洁")};
    const std::string yes = shared("是");
    const std::string s = " t=\"s\"";
    for (int r = 2; r <= rows + 1; ++r) {
        char code[16];
        std::snprintf(code, sizeof code, "SP%06d", r - 1);
        sheet += "<row r=\"" + std::to_string(r) + "\" spans=\"1:8\">";
        sheet += column_cell('A', r, s, shared(code));
        sheet += column_cell('B', r, s, shared("绿茶饮料 " + std::to_string(r - 1) + " 号"));
        sheet += column_cell('C', r, s, specs[r % 4]);
        sheet += column_cell('D', r, s, units[r % 3]);
        sheet += column_cell('E', r, s, categories[r % 3]);
        sheet += column_cell('F', r, s, shared(std::to_string(6900000000000LL + r)));
        sheet += column_cell('G', r, " s=\"1\"", r % 2 == 0 ? "13" : "9");
        sheet += column_cell('H', r, s, yes);
        sheet += "</row>";
    }
    std::string items;
    for (const std::string& text : strings) items += "<si><t>" + text + "</t></si>";
    return test::workbook_bytes(test::sheet_xml(sheet),
                                test::shared_strings_xml(items));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// zlib alone: the member's raw deflate data into a buffer of its declared size.
std::string plain_inflate(std::string_view zip, const zipread::ZipEntry& e) {
    const std::size_t data_at = e.local_header_offset + 30 + le16(zip, e.local_header_offset + 26) +
                                le16(zip, e.local_header_offset + 28);
    std::string out(e.uncompressed_size, '\0');
    z_stream z{};
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data_at));
    z.avail_in = static_cast<uInt>(e.compressed_size);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) {
        std::fprintf(stderr, "baseline inflate failed\n");
        std::exit(1);
    }
    inflateEnd(&z);
    return out;
}

std::size_t count_tags(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '<'));
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 50'000;
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    const std::string file = item_workbook(rows);
    std::vector<zipread::ZipEntry> entries;
    zipread::ZipFailure failure;
    if (!zipread::read_central_directory(file, entries, failure)) return 1;
    std::vector<const zipread::ZipEntry*> parts;
    std::uint64_t parts_bytes = 0;
    for (const auto& e : entries) {
        if (e.name == "xl/worksheets/sheet1.xml" || e.name == "xl/sharedStrings.xml") {
            parts.push_back(&e);
            parts_bytes += e.uncompressed_size;
        }
    }
    std::printf("workbook: %d rows x 8 columns, %.1f MiB file, sheet and shared strings %.1f MiB\n", rows,
                file.size() / 1048576.0, parts_bytes / 1048576.0);

    std::vector<double> reader_s, baseline_s;
    std::size_t peak = 0;
    for (int run = 0; run < kRuns; ++run) {
        auto start = Clock::now();
        std::size_t tags = 0;
        for (const auto* e : parts) tags += count_tags(plain_inflate(file, *e));
        baseline_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());

        SheetTable table;
        start = Clock::now();
        peak = std::max(peak, bench::allocation_peak([&] { table = read_xlsx_sheet(file, rows); }));
        reader_s.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (table.rows.size() != static_cast<std::size_t>(rows) || table.header.size() != 8 || tags == 0) {
            std::fprintf(stderr, "unexpected table: %zu rows, %zu captions\n", table.rows.size(), table.header.size());
            return 1;
        }
    }
    const double reader = median(reader_s);
    const double baseline = median(baseline_s);
    std::printf("baseline, inflate + tag count       %.3f s (median of %d)\n", baseline, kRuns);
    std::printf("read_xlsx_sheet                     %.3f s, %.0f rows/s\n", reader, rows / reader);
    std::printf("reader / baseline                   %.2f\n", reader / baseline);
    std::printf("reader peak allocation              %.1f MiB (parts %.1f MiB)\n", peak / 1048576.0,
                parts_bytes / 1048576.0);
    return 0;
}
