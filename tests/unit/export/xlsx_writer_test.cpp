// The one-sheet workbook: cell and row XML, escaping, titles, the six members, the
// in-memory and streamed writers agreeing byte for byte, and the private temporary files.
#include "export/xlsx_writer.h"
#include "support/file_mode.h"
#include "support/files.h"
#include "support/python_readers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "zip_reading.h"

#include <gtest/gtest.h>


#include <filesystem>

using namespace vantri;
using namespace vantri::test;

namespace {

// Builds small workbooks and checks them at three depths: the XML of single rows and strings, the
// stored ZIP members read back by stored_members, and the cells openpyxl reports. The same rows go
// through Sheet with build_xlsx_bytes, which works in memory, and StreamSheet, which spools rows
// to a temporary file and joins them into a workbook in finish. Tests of the streamed writer
// redirect the temporary directory before they construct it, then list that directory to see which
// files exist at each stage.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) found.push_back(entry.path());
    return found;
}

}  // namespace

TEST(XlsxCells, HeaderTextIntegerAndAmountCellsAreWrittenAsTheirKindsDemand) {
    // The row index counts from 0 while the XML counts from 1, so index 0 gives r="1" and cell A1.
    // Style 1 marks header text.
    EXPECT_EQ(row_xml(0, {Cell::text("品名")}, true),
              R"(<row r="1"><c r="A1" s="1" t="inlineStr"><is><t xml:space="preserve">品名</t></is></c></row>)");
    // An amount is given in cents and written as a decimal with style 2, so 12345 becomes 123.45;
    // a plain integer carries no style.
    EXPECT_EQ(row_xml(1, {Cell::text("A&B"), Cell::integer(-7), Cell::amount(12345)}, false),
              R"(<row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">A&amp;B</t></is></c>)"
              R"(<c r="B2"><v>-7</v></c><c r="C2" s="2"><v>123.45</v></c></row>)");
    // Numbers look the same in header rows; an empty row is opened and closed.
    EXPECT_EQ(row_xml(2, {Cell::integer(3)}, true), R"(<row r="3"><c r="A3"><v>3</v></c></row>)");
    EXPECT_EQ(row_xml(6, {}, false), R"(<row r="7"></row>)");
}

TEST(XlsxCells, AmountsAndColumnLettersFollowTheirTables) {
    // The -5 case guards the sign: its whole part is 0, and integer division alone would lose the
    // minus and give 0.05.
    const std::pair<std::int64_t, const char*> amounts[] = {{-5, "-0.05"}, {0, "0.00"}, {100, "1.00"}, {123456, "1234.56"}};
    for (const auto& [cents, text] : amounts) EXPECT_EQ(Cell::amount(cents).value, text) << cents;
    // Column letters have no zero digit, so the carries fall at 26 to 27 (Z to AA) and at 702 = 26
    // * 26 + 26 to 703 (ZZ to AAA).
    const std::pair<std::uint64_t, const char*> columns[] = {{1, "A"},   {26, "Z"},   {27, "AA"},  {52, "AZ"},
                                                             {53, "BA"}, {702, "ZZ"}, {703, "AAA"}};
    for (const auto& [n, letters] : columns) EXPECT_EQ(column_letters(n), letters) << n;
}

TEST(XlsxCells, EscapingKeepsTextWellFormedUtf8) {
    // Each undecodable byte gets its own U+FFFD, so a three-byte character cut after two bytes
    // yields two. Some literals are split because a hex escape would otherwise swallow a following
    // letter such as "b".
    const std::pair<std::string, std::string> cases[] = {
        {R"(<a href="x">'&')", "&lt;a href=&quot;x&quot;&gt;&apos;&amp;&apos;"},
        {std::string("a\x01" "b\x1F" "c"), "abc"},
        {"t\tl\nc\r", "t\tl\nc\r"},
        {"中文 ok", "中文 ok"},
        {std::string("bad\xFF" "x"), "bad\xEF\xBF\xBDx"},
        {std::string("cut\xE4\xB8"), "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
        {std::string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong "/"
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << in;
}

// Every range XML 1.0 forbids, at its edges, beside the allowed code points next to it:
// the forbidden ones are dropped (C0) or replaced (the rest), the allowed ones stay.
TEST(XlsxCells, CodePointsXmlForbidsNeverReachTheFile) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    // The NUL case passes its length, 3, since a std::string built from the bare literal would
    // stop at the NUL. An encoded surrogate is invalid UTF-8 and yields one replacement for each
    // of its three bytes, whereas U+FFFE is well encoded but forbidden in XML and yields a single
    // one.
    const Case cases[] = {
        {std::string("a\x00" "b", 3), "ab"},
        {"a\x08\x0B\x0C\x0E\x1F" "b", "ab"},
        {"\x7F\xC2\x80\xC2\x9F", "\x7F\xC2\x80\xC2\x9F"},                      // U+007F..U+009F are allowed
        {"\xED\x9F\xBF", "\xED\x9F\xBF"},                                       // U+D7FF
        {"\xED\xA0\x80", fffd + fffd + fffd},                                   // U+D800, a surrogate
        {"\xED\xBF\xBF", fffd + fffd + fffd},                                   // U+DFFF
        {"\xEE\x80\x80", "\xEE\x80\x80"},                                       // U+E000
        {"\xEF\xBF\xBD", fffd},                                                 // U+FFFD itself
        {"A\xEF\xBF\xBE" "B", "A" + fffd + "B"},                                // U+FFFE
        {"A\xEF\xBF\xBF" "B", "A" + fffd + "B"},                                // U+FFFF
        {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},                               // U+10000
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                               // U+10FFFF
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},                       // past U+10FFFF
    };
    // The inputs hold control and broken bytes, so a failure message prints them escaped.
    for (const auto& [in, out] : cases) EXPECT_EQ(xml_escape(in), out) << testing::PrintToString(in);
}

// A supplier named "A\uFFFEB" between two others: the workbook stays well-formed, so
// openpyxl reads every row after that cell too.
TEST(XlsxWorkbook, NoncharactersLeaveEveryLaterRowReadable) {
    Sheet sheet("供应商");
    sheet.add_header({"编码", "名称"});
    sheet.add_text_row({"S1", "A\xEF\xBF\xBE" "B"});
    sheet.add_text_row({"S2", "后面的\xEF\xBF\xBF供应商"});
    sheet.add_row({Cell::text("合计"), Cell::amount(12345)});
    const nlohmann::json read = python_xlsx_sheet(build_xlsx_bytes(sheet));
    // Indexing by key throws on anything but an object, so a failed read has to end the test here.
    ASSERT_TRUE(read.is_object());
    const nlohmann::json& rows = read["rows"];
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1]["v"], "A\uFFFDB");
    EXPECT_EQ(rows[2][1]["v"], "后面的\uFFFD供应商");
    EXPECT_EQ(rows[3][0]["v"], "合计");
    // The amount comes back as a number, not as text.
    EXPECT_EQ(rows[3][1]["v"], 123.45);
}

TEST(XlsxCells, SheetTitlesAreSanitisedAndCutAtCharacterBoundaries) {
    // The limit of 31 is in bytes, and a cut never splits a character. Each forbidden character
    // becomes one blank. In the fourth case the cut leaves 29 letters and two blanks, and those
    // blanks go too, while the title made only of blanks is short enough to keep them.
    const std::pair<std::string, std::string> cases[] = {
        {"a/b:c", "a b c"},
        {"", "报表"},
        {"[]*/:?\\", "       "},
        {std::string(29, 'x') + "  " + std::string(9, 'z'), std::string(29, 'x')},
        {std::string(40, 'q'), std::string(31, 'q')},
        // 10 three-byte characters + "a": byte 31 falls inside the eleventh character.
        {"一二三四五六七八九十十a", "一二三四五六七八九十"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sanitize_sheet_title(in), out) << in;
}

TEST(XlsxWorkbook, HasTheSixMembersInOrderWithTheirFixedSizes) {
    Sheet sheet("审计日志");
    sheet.add_text_row({"报表", "审计日志"});
    sheet.add_header({"时间", "对象 id"});
    sheet.add_row({Cell::text("2025-03-01"), Cell::integer(7)});
    const auto members = stored_members(build_xlsx_bytes(sheet));
    ASSERT_EQ(members.size(), 6u);
    // Only the workbook part varies with the title: 230 bytes before it, 12 for four three-byte
    // characters, and 47 after it.
    const std::pair<const char*, std::size_t> expected[] = {
        {"[Content_Types].xml", 679},     {"_rels/.rels", 295}, {"xl/workbook.xml", 230 + 12 + 47},
        {"xl/_rels/workbook.xml.rels", 423}, {"xl/styles.xml", 1101}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(members[i].name, expected[i].first);
        EXPECT_EQ(members[i].data.size(), expected[i].second) << expected[i].first;
        EXPECT_EQ(members[i].method, 0u);
        // 33 is the DOS date 1980-01-01: year offset 0, month 1 shifted left by 5, plus day 1. A
        // fixed date keeps equal sheets byte-identical.
        EXPECT_EQ(members[i].date, 33u);
    }
    EXPECT_NE(members[2].data.find(R"(<sheet name="审计日志" sheetId="1" r:id="rId1"/>)"), std::string::npos);
    EXPECT_EQ(members[5].name, "xl/worksheets/sheet1.xml");
    const std::string& ws = members[5].data;
    // The sheet is a 237-byte opening, the rows, and the 24 bytes that close sheetData and
    // worksheet. Header and plain rows share one running row number.
    EXPECT_EQ(ws.size(), 237 + row_xml(0, {Cell::text("报表"), Cell::text("审计日志")}, false).size() +
                             row_xml(1, {Cell::text("时间"), Cell::text("对象 id")}, true).size() +
                             row_xml(2, {Cell::text("2025-03-01"), Cell::integer(7)}, false).size() + 24);
    EXPECT_TRUE(ws.ends_with("</row></sheetData></worksheet>"));
}

TEST(XlsxWorkbook, StreamedWorkbookEqualsTheInMemoryOneByteForByte) {
    TempDir tmp;
    ScopedEnv env;
    env.set_temp_dir(tmp.path());
    // The slash in the title makes both writers sanitise it, so the comparison covers that step as
    // well.
    Sheet memory("库存/流水");
    std::string path;
    {
        StreamSheet streamed("库存/流水");
        // The streamed writer has to take the cells first, because the in-memory sheet then moves
        // them away. Headers are passed on as bare strings, since add_header makes the cells
        // itself.
        auto both = [&](std::vector<Cell> cells, bool header) {
            streamed.write_row(cells, header);
            if (header) {
                std::vector<std::string> labels;
                for (const Cell& c : cells) labels.push_back(c.value);
                memory.add_header(labels);
            } else {
                memory.add_row(std::move(cells));
            }
        };
        both({Cell::text("报表"), Cell::text("库存流水明细")}, false);
        both({}, false);
        both({Cell::text("时间"), Cell::text("数量")}, true);
        // Enough rows to pass the 64 KiB flush several times.
        for (int i = 0; i < 3000; ++i) both({Cell::text("行 " + std::to_string(i)), Cell::integer(i), Cell::amount(i * 7 - 500)}, false);
        ASSERT_TRUE(streamed.ok());
        path = streamed.finish();
        ASSERT_FALSE(path.empty());
        // After finish the writer no longer reports ok, even though it succeeded; the returned
        // path is what tells success.
        EXPECT_FALSE(streamed.ok());
        // Only the workbook is left once the sheet file is copied in.
        EXPECT_EQ(files_in(tmp.path()), std::vector<std::filesystem::path>{path});
    }
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("vantri-xlsx-"));
    EXPECT_TRUE(path.ends_with(".xlsx"));
    // The name is the 12-character prefix, 16 characters that differ between files, and the 5 of
    // ".xlsx".
    EXPECT_EQ(std::filesystem::path(path).filename().string().size(), 12 + 16 + 5);
    // The writer is already destroyed here, so this also shows that the finished workbook outlives
    // it.
    EXPECT_EQ(read_file(path), build_xlsx_bytes(memory));
}

TEST(XlsxWorkbook, TemporarySheetFilesAreOwnerOnlyAndRemovedWithTheirWriter) {
    TempDir tmp;
    ScopedEnv env;
    env.set_temp_dir(tmp.path());
    {
        // finish is not called in this block, so the destructor alone has to remove the sheet
        // file.
        StreamSheet sheet("x");
        sheet.add_text_row({"a"});
        const auto files = files_in(tmp.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].string().ends_with(".sheet"));
        EXPECT_TRUE(has_mode(files[0], 0600));
    }
    EXPECT_TRUE(files_in(tmp.path()).empty());
}

TEST(XlsxWorkbook, WithoutATemporaryDirectoryTheStreamedWriterIgnoresRowsAndFinishesEmpty) {
    TempDir tmp;
    ScopedEnv env;
    // The directory is never created, so the writer cannot open its sheet file.
    env.set_temp_dir(tmp.path() / "missing");
    StreamSheet sheet("x");
    EXPECT_FALSE(sheet.ok());
    sheet.add_text_row({"a"});
    // An empty path is the only sign of failure the caller gets from finish; the ignored row
    // raised nothing.
    EXPECT_EQ(sheet.finish(), "");
}
