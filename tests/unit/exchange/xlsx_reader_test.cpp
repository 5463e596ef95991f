// The workbook reader over workbooks made here byte by byte: what it reads from the first
// sheet, how it finds that sheet, the ZIP forms it accepts, every refusal with its
// message, and the bounds that keep a small hostile file from asking for much memory.
#include "exchange/xlsx_reader.h"

#include "export/xlsx_writer.h"
#include "support/app_error_of.h"
#include "support/python_readers.h"
#include "support/xlsx_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantri {
namespace {

using test::inline_row;
using test::sheet_xml;
using test::shared_strings_xml;
using test::workbook_bytes;
using test::workbook_items;
using test::ZipItem;
using Rows = std::vector<std::vector<std::string>>;

// Above the number of data rows in the longest sheet here, which has 4,998 (rows 2 to 4999), so
// the limit matters only where a test passes its own.
constexpr std::size_t kRowLimit = 5000;

// Tests compare the result with "" for a workbook that is read, and with the error code, a space
// and the message for one that is refused.
std::string error_of(const std::string& bytes, std::size_t limit = kRowLimit) {
    return test::app_error_of([&] { read_xlsx_sheet(bytes, limit); });
}

// Drops the row numbers, so a comparison of cells alone does not notice a wrongly numbered row;
// pair it with numbers_of where numbering matters.
Rows cells_of(const SheetTable& table) {
    Rows rows;
    for (const SheetRow& row : table.rows) rows.push_back(row.cells);
    return rows;
}

std::vector<std::int32_t> numbers_of(const SheetTable& table) {
    std::vector<std::int32_t> numbers;
    for (const SheetRow& row : table.rows) numbers.push_back(row.row);
    return numbers;
}

// The name has to be in the list, since the search result is dereferenced as it comes. The
// reference points into the vector, so it must not be used after items are added or removed.
ZipItem& item_named(std::vector<ZipItem>& items, const std::string& name) {
    return *std::find_if(items.begin(), items.end(), [&](const ZipItem& i) { return i.name == name; });
}

// Works on its own copy, so the caller's list stays whole and calls can be nested to drop several
// parts. A name that is not there leaves the copy unchanged.
std::vector<ZipItem> without(std::vector<ZipItem> items, const std::string& name) {
    std::erase_if(items, [&](const ZipItem& i) { return i.name == name; });
    return items;
}

// The argument is raw markup placed inside row 2, under a valid header, so it may also hold
// several cells or deliberately broken ones.
std::string one_cell_sheet(const std::string& cell) {
    return sheet_xml(inline_row(1, {"编码"}) + "<row r=\"2\">" + cell + "</row>");
}

TEST(XlsxReader, ReadsCaptionsAndTheTextsOfNonBlankRowsAsStored) {
    const std::string rows =
        inline_row(1, {" 编码 ", "\t名称\n", "", ""}) +
        // Numbers, dates and booleans come as written; D left out; the formula is ignored.
        R"(<row r="2" spans="1:5"><c r="A2"><v>12.50</v></c><c r="B2" s="3"><v>45292</v></c>)"
        R"(<c r="C2" t="b"><v>1</v></c><c r="E2" t="str"><f>A2*2</f><v>25</v></c></row>)"
        // Cells without r take the next columns; texts are not trimmed.
        R"(<row r="3"><c t="inlineStr"><is><t> a </t></is></c><c><v>7</v></c></row>)"
        // Blank rows are dropped, but the next row without r is numbered after them.
        R"(<row r="5"><c r="A5" t="inlineStr"><is><t> </t></is></c><c r="B5"/></row><row/>)"
        R"(<row><c r="B7"><v>x</v></c><c r="B7"><v>y</v></c></row>)"
        // A later row 1 is dropped; repeated numbers stay in sheet order.
        + inline_row(1, {"另一个表头"}) + inline_row(3, {"again"});
    const SheetTable table = read_xlsx_sheet(workbook_bytes(sheet_xml(rows)), kRowLimit);
    // The header is as wide as the widest row: row 1 has four cells, but E2 makes it five.
    // Captions are trimmed, unlike the texts of data rows.
    EXPECT_EQ(table.header, (std::vector<std::string>{"编码", "名称", "", "", ""}));
    // Row 5 is blank and the bare row after it counts as 6, so the next one without a number is 7.
    // The last row keeps its own 3.
    EXPECT_EQ(numbers_of(table), (std::vector<std::int32_t>{2, 3, 7, 3}));
    // The skipped D2 and A7 become empty strings, so an index in the vector is always the column.
    // Of the two cells at B7 the later one wins.
    EXPECT_EQ(cells_of(table), (Rows{{"12.50", "45292", "1", "", "25"}, {" a ", "7"}, {"", "y"}, {"again"}}));
}

TEST(XlsxReader, ReadsWhatOurExportAndASpreadsheetLibraryWrite) {
    const std::vector<std::string> captions = {"编码", "名称", "备注"};
    const Rows rows = {{"A&B", "<饮料> \"1L\"", " 两头空格 "}, {"0001", "", "多\n行"}};
    Sheet sheet("供应商");
    sheet.add_header(captions);
    for (const auto& row : rows) sheet.add_text_row(row);
    // The writer's output goes straight into the reader, so markup characters, outer spaces, an
    // empty middle cell and a line break must all survive both escaping and decoding.
    const SheetTable ours = read_xlsx_sheet(build_xlsx_bytes(sheet), kRowLimit);
    EXPECT_EQ(ours.header, captions);
    EXPECT_EQ(cells_of(ours), rows);

    // openpyxl keeps texts in shared strings and numbers as numbers.
    const SheetTable theirs = read_xlsx_sheet(
        test::python_xlsx_workbook({{"编码", "名称", "税率%"}, {"A&B", nullptr, 13.5}, {"x<y", "饮料", 7}}), kRowLimit);
    EXPECT_EQ(theirs.header, (std::vector<std::string>{"编码", "名称", "税率%"}));
    // The missing value still holds its column as an empty string, and numbers come back as the
    // text stored in the file, 13.5 and 7.
    EXPECT_EQ(cells_of(theirs), (Rows{{"A&B", "", "13.5"}, {"x<y", "饮料", "7"}}));
    EXPECT_EQ(numbers_of(theirs), (std::vector<std::int32_t>{2, 3}));
}

// Control characters travel as the spreadsheet's "_xHHHH_" escapes, and a text that looks
// like an escape has its underscore escaped: the reader reads every text back as it was
// written, and decodes the escapes as spreadsheet programs write them.
TEST(XlsxReader, ReadsEveryTextOurExportWritesBackUnchanged) {
    // The literal is split after \x01 because a C++ hex escape takes every hex digit that follows:
    // "\x01b" would be the single character 0x1B. None of these texts may be blank, as a blank row
    // is dropped and would shift the ones after it.
    const std::vector<std::string> texts = {
        "a\x01" "b", "\x0B" "竖排", "x\x1F", "回车\r在中间", "换行\n制表\t", "_x0041_", "_x005F_x0041_",
        "A_x00", "_x004g_", "__x0041__", "\x02_x0001_\x03",
    };
    Sheet sheet("商品");
    sheet.add_header({"名称"});
    for (const std::string& text : texts) sheet.add_text_row({text});
    const SheetTable ours = read_xlsx_sheet(build_xlsx_bytes(sheet), kRowLimit);
    // Stops the test here on a mismatch, since the loop indexes the rows read by the positions in
    // texts.
    ASSERT_EQ(ours.rows.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // PrintToString shows control characters in escaped form, so a failure message stays
        // readable.
        EXPECT_EQ(ours.rows[i].cells, std::vector<std::string>{texts[i]}) << testing::PrintToString(texts[i]);
    }
    // What a spreadsheet writes: escapes in either case of hex digits, in shared strings too.
    const SheetTable written = read_xlsx_sheet(
        workbook_bytes(sheet_xml(inline_row(1, {"_x0001_a_x000b_"}) + R"(<row r="2"><c t="s"><v>0</v></c></row>)"),
                       shared_strings_xml("<si><t>b_x000D_c</t></si>")),
        kRowLimit);
    EXPECT_EQ(written.header, std::vector<std::string>{"\x01" "a\x0B"});
    EXPECT_EQ(cells_of(written), (Rows{{"b\rc"}}));
}

TEST(XlsxReader, ResolvesSharedStringsWithoutTheirPhoneticRuns) {
    // Cells name these strings by position: 0 is plain, 1 is empty but still takes an index, 2 is
    // joined from two formatted runs with its trailing space kept, and 3 must lose its phonetic
    // text. If the empty entry were skipped, 2 and 3 would point at the wrong strings.
    const std::string shared = shared_strings_xml(
        R"(<si><t>零</t></si><si/>)"
        R"(<si><r><rPr><b/></rPr><t>饮</t></r><r><t xml:space="preserve">料 </t></r></si>)"
        R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh><phoneticPr fontId="1"/></si>)");
    // Row 2 asks for strings 3, 2 and 1, then has a cell with an empty value, then jumps to F2.
    // The index " 3" has a leading space and is still accepted.
    const std::string rows = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                             R"(<row r="2"><c t="s"><v> 3</v></c><c t="s"><v>2</v></c><c t="s"><v>1</v></c>)"
                             R"(<c t="s"><v></v></c><c r="F2" t="s"><v>0</v></c></row>)";
    const SheetTable table = read_xlsx_sheet(workbook_bytes(sheet_xml(rows), shared), kRowLimit);
    EXPECT_EQ(table.header, (std::vector<std::string>{"零", "", "", "", "", ""}));
    // The empty string 1, the empty index in D2 and the absent E2 all read as "", which keeps the
    // last text in the sixth column.
    EXPECT_EQ(cells_of(table), (Rows{{"東京", "饮料 ", "", "", "", "零"}}));
}

TEST(XlsxReader, DecodesReferencesAndLeavesEveryOtherEntityLiteral) {
    // A document type declaring entities, external or nested, changes nothing.
    const std::string sheet =
        R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY xxe SYSTEM "file:///etc/passwd">)"
        R"(<!ENTITY a "&b;&b;"><!ENTITY b "lol">]><worksheet><sheetData>)" +
        inline_row(1, {"&#20013;&#x4E2D;", "&amp;lt;"}) + inline_row(2, {"&xxe;", "&a;"}) +
        R"(<row r="3"><c><v>A&amp;B &#x41;</v></c></row></sheetData></worksheet>)";
    const SheetTable table = read_xlsx_sheet(workbook_bytes(sheet), kRowLimit);
    // Decimal 20013 and hex 4E2D are the same character. "&amp;lt;" is decoded once, to "&lt;"; a
    // second pass would wrongly give "<".
    EXPECT_EQ(table.header, (std::vector<std::string>{"中中", "&lt;"}));
    // The declared entities stay as the literal text of their references: no file is opened for
    // the first and the second is not expanded.
    EXPECT_EQ(cells_of(table), (Rows{{"&xxe;", "&a;"}, {"A&B A"}}));
}

TEST(XlsxReader, ReadsStoredDeflatedAndDataDescriptorMembers) {
    const std::string sheet = sheet_xml(inline_row(1, {"编码"}) + inline_row(2, {"A001"}));
    for (const bool deflate : {false, true}) {
        // With the data descriptor flag, ZIP allows the CRC and sizes to follow the member's data
        // instead of standing in its local header. Both storage methods are tried with and without
        // it, which makes four archives that must read alike.
        for (const std::uint16_t flags : {std::uint16_t{0}, test::kZipDataDescriptor}) {
            std::vector<ZipItem> items = workbook_items(sheet, shared_strings_xml("<si><t>x</t></si>"));
            for (ZipItem& item : items) {
                item.deflate = deflate;
                item.flags = flags;
            }
            const SheetTable table = read_xlsx_sheet(test::make_zip(items), kRowLimit);
            EXPECT_EQ(cells_of(table), (Rows{{"A001"}})) << deflate << " " << flags;
        }
    }
}

TEST(XlsxReader, FindsTheFirstTabThroughTheWorkbookRelationships) {
    const std::string first = sheet_xml(inline_row(1, {"first"}));
    const std::string other = sheet_xml(inline_row(1, {"sheet1"}));
    // The argument may be broken markup; it is wrapped as it stands, so a quote left open in it
    // runs on into the closing tags.
    const auto workbook = [](const std::string& sheets) {
        return R"(<workbook xmlns:r="r"><sheets>)" + sheets + "</sheets></workbook>";
    };
    // The second relationship puts Target before Id, so a reader that relied on the order of
    // attributes would miss rId3.
    const auto rels = [](const std::string& target) {
        return R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/>)"
               R"(<Relationship Target=")" + target + R"(" Id="rId3"/></Relationships>)";
    };
    // The caption read tells which file was opened: "first" is in data.xml, "sheet1" in the
    // default sheet1.xml. When no target can be found (no relationships, no r:id, an unknown id,
    // an empty target or no sheet element) the reader falls back to sheet1.xml. A target that is
    // found but names a missing part is an error, not a fallback.
    const struct {
        const char* name;
        std::string workbook;
        std::string rels;  // "" drops the relationships part
        std::string read;  // the first caption, or the error
    } cases[] = {
        {"hidden first tab", workbook(R"(<sheet name="b" state="hidden" r:id="rId3"/><sheet r:id="rId1"/>)"),
         rels("worksheets/data.xml"), "first"},
        {"target from the root", workbook(R"(<sheet r:id="rId3"/>)"), rels("/xl/worksheets/data.xml"), "first"},
        {"no relationships", workbook(R"(<sheet r:id="rId3"/>)"), "", "sheet1"},
        {"no r:id", workbook(R"(<sheet name="a" id="rId3"/>)"), rels("worksheets/data.xml"), "sheet1"},
        {"unknown id", workbook(R"(<sheet r:id="rId9"/>)"), rels("worksheets/data.xml"), "sheet1"},
        {"empty target", workbook(R"(<sheet r:id="rId3"/>)"), rels(""), "sheet1"},
        {"no sheet element", workbook(""), rels("worksheets/data.xml"), "sheet1"},
        {"target missing", workbook(R"(<sheet r:id="rId3"/>)"), rels("worksheets/gone.xml"),
         "IMPORT_INVALID xlsx 中找不到工作表文件: xl/worksheets/gone.xml"},
        {"dot segments stay", workbook(R"(<sheet r:id="rId3"/>)"), rels("../xl/worksheets/data.xml"),
         "IMPORT_INVALID xlsx 中找不到工作表文件: xl/../xl/worksheets/data.xml"},
        {"sheet tag unterminated", workbook(R"(<sheet r:id="rId3)"), rels("worksheets/data.xml"),
         "IMPORT_INVALID xlsx 的 workbook.xml 损坏"},
    };
    for (const auto& c : cases) {
        std::vector<ZipItem> items = workbook_items(other);
        item_named(items, "xl/workbook.xml").data = c.workbook;
        item_named(items, "xl/_rels/workbook.xml.rels").data = c.rels;
        if (c.rels.empty()) items = without(items, "xl/_rels/workbook.xml.rels");
        // data.xml is in every archive, so a case that falls back to sheet1.xml does so because of
        // its relationships and not because the other sheet is absent.
        items.push_back({"xl/worksheets/data.xml", first});
        const std::string bytes = test::make_zip(items);
        const std::string error = error_of(bytes);
        if (c.read.starts_with("IMPORT_INVALID")) {
            EXPECT_EQ(error, c.read) << c.name;
        } else {
            ASSERT_EQ(error, "") << c.name;
            EXPECT_EQ(read_xlsx_sheet(bytes, kRowLimit).header.at(0), c.read) << c.name;
        }
    }
    // With neither relationships nor the default sheet the fallback has nothing to open, which has
    // a message of its own without a path.
    const std::vector<ZipItem> no_sheet1 = without(without(workbook_items(other), "xl/worksheets/sheet1.xml"),
                                                   "xl/_rels/workbook.xml.rels");
    EXPECT_EQ(error_of(test::make_zip(no_sheet1)), "IMPORT_INVALID xlsx 中找不到工作表");
    EXPECT_EQ(error_of(test::make_zip(without(workbook_items(other), "xl/workbook.xml"))),
              "IMPORT_INVALID xlsx 缺少 workbook.xml");
}

TEST(XlsxReader, RefusesBrokenZipFilesWithTheirOwnMessages) {
    const std::string good = workbook_bytes(sheet_xml(inline_row(1, {"编码"})));
    std::vector<ZipItem> encrypted = workbook_items(sheet_xml(inline_row(1, {"编码"})));
    // Bit 0 of the ZIP flags marks an encrypted member.
    item_named(encrypted, "xl/workbook.xml").flags = 0x1;
    std::vector<ZipItem> stored_short = workbook_items(sheet_xml(inline_row(1, {"编码"})));
    item_named(stored_short, "xl/workbook.xml").deflate = false;
    // A stored member has equal compressed and uncompressed sizes, so a declared 10 contradicts
    // its data before anything is read from it. In the next archive the member is left as
    // workbook_items made it, and the same 10 shows up only while inflating.
    item_named(stored_short, "xl/workbook.xml").declared_size = 10;
    std::vector<ZipItem> inflates_short = workbook_items(sheet_xml(inline_row(1, {"编码"})));
    item_named(inflates_short, "xl/workbook.xml").declared_size = 10;
    // The last central directory entry. The length 4 is given explicitly so that the needle is
    // exactly the four signature bytes.
    const std::size_t central = good.rfind(std::string("PK\x01\x02", 4));
    std::string central_method = good;
    // The compression method is at offset 10 of a central directory entry. Only 0 (stored) and 8
    // (deflated) are shown to be read in these tests.
    central_method[central + 10] = 12;
    std::string no_local = good;
    // A local header has 30 bytes before its name, so 30 back from the first match of the name is
    // the first byte of the signature. The central directory is left intact.
    no_local[good.find("xl/workbook.xml") - 30] = 'X';  // the local header read first
    std::string zip64 = good;
    // The end record closes the file: its last two bytes are the comment length, and the four
    // before them the directory offset. An offset of all FF bytes is how ZIP says that the real
    // value is in a ZIP64 record.
    for (std::size_t i = 0; i < 4; ++i) zip64[zip64.size() - 6 + i] = '\xFF';
    std::string past_end = good;
    // Third from the end is the highest byte of the little-endian directory offset, so 7F puts the
    // directory at about 2 GiB, far past the end of the file.
    past_end[past_end.size() - 3] = '\x7F';

    // The end record takes at least 22 bytes, hence 21 is refused as too short. Cutting one byte
    // off a good file leaves that record incomplete, so the directory is not found.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"21 bytes", good.substr(0, 21), "文件不是有效的 xlsx（ZIP 过短）"},
        {"not a zip", std::string(4000, 'x'), "文件不是有效的 xlsx（找不到 ZIP 目录）"},
        {"cut short", good.substr(0, good.size() - 1), "文件不是有效的 xlsx（找不到 ZIP 目录）"},
        {"zip64 offset", zip64, "暂不支持 ZIP64 格式的 xlsx"},
        {"directory past the end", past_end, "xlsx 的 ZIP 目录位置无效"},
        {"encrypted", test::make_zip(encrypted), "xlsx 已加密，无法读取"},
        {"no local header", no_local, "xlsx 的 ZIP 数据头损坏"},
        {"stored sizes differ", test::make_zip(stored_short), "xlsx 的 ZIP 数据长度不一致"},
        {"method 12", central_method, "xlsx 使用了不支持的压缩方式"},
        {"inflates to more", test::make_zip(inflates_short), "xlsx 解压失败（文件可能已损坏）"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), std::string("IMPORT_INVALID ") + c.message) << c.name;
}

TEST(XlsxReader, RefusesSheetsItCannotTakeAnImportFrom) {
    const std::string header = inline_row(1, {"编码"});
    // The shared table used below has one string, so 0 is the only valid index. A letter or
    // 18446744073709551616, which is 2^64, cannot be parsed and is "invalid"; 1 and -1 parse as
    // numbers and are "out of range". Element names are matched as written, so x:sheetData does
    // not count as sheetData.
    const struct {
        const char* name;
        std::string sheet;
        const char* message;
    } cases[] = {
        {"merged cells",
         sheet_xml(header) + R"(<mergeCells count="1"><mergeCell ref="A1:B1"/></mergeCells>)",
         "文件中存在合并单元格，请先取消合并再导入"},
        {"no sheetData", "<worksheet><sheetFormatPr/></worksheet>", "xlsx 的工作表缺少 sheetData"},
        {"prefixed names", "<x:worksheet><x:sheetData><x:row r=\"1\"/></x:sheetData></x:worksheet>",
         "xlsx 的工作表缺少 sheetData"},
        {"empty sheetData", "<worksheet><sheetData/></worksheet>", "xlsx 的工作表损坏"},
        {"sheetData unclosed", "<worksheet><sheetData>" + header, "xlsx 的工作表损坏"},
        {"data from row 2", sheet_xml(inline_row(2, {"编码"})), "第 1 行必须是表头"},
        {"blank row 1", sheet_xml(inline_row(1, {" ", "\t"}) + inline_row(2, {"x"})), "第 1 行必须是表头"},
        {"shared index a letter", one_cell_sheet(R"(<c t="s"><v>x</v></c>)"), "xlsx 的共享字符串索引无效"},
        {"shared index past 64 bits", one_cell_sheet(R"(<c t="s"><v>18446744073709551616</v></c>)"),
         "xlsx 的共享字符串索引无效"},
        {"shared index past the table", one_cell_sheet(R"(<c t="s"><v>1</v></c>)"), "xlsx 的共享字符串索引越界"},
        {"shared index negative", one_cell_sheet(R"(<c t="s"><v>-1</v></c>)"), "xlsx 的共享字符串索引越界"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(workbook_bytes(c.sheet, shared_strings_xml("<si><t>x</t></si>"))),
                  std::string("IMPORT_INVALID ") + c.message)
            << c.name;
    }
    // One string is never closed, and in the other case a second tag is cut off. The sheet uses
    // only inline text, so the shared table is refused even though no cell refers to it.
    for (const char* shared : {"<si><t>x</t>", "<si><t>x</t></si><si "}) {
        EXPECT_EQ(error_of(workbook_bytes(sheet_xml(header), shared_strings_xml(shared))),
                  "IMPORT_INVALID xlsx 的共享字符串损坏")
            << shared;
    }
}

TEST(XlsxReader, KeepsWhatWasReadBeforeMarkupIsCutShort) {
    // A row or cell counts only once its end is found: an open row is lost whole, while an open
    // cell is lost alone if its row is closed. An unclosed value leaves its cell in place with
    // empty text. A row number that is not a number, or does not fit 32 bits, does not cost the
    // row its cells.
    const struct {
        const char* name;
        std::string rows;
        Rows read;
    } cases[] = {
        {"row never closed", inline_row(2, {"a"}) + R"(<row r="3"><c><v>b</v></c>)", {{"a"}}},
        {"row tag unterminated", inline_row(2, {"a"}) + R"(<row r="3)", {{"a"}}},
        {"cell never closed", R"(<row r="2"><c><v>a</v></c><c><v>b</v></row>)", {{"a"}}},
        {"cell tag unterminated", R"(<row r="2"><c><v>a</v></c><c r="B2></row>)", {{"a"}}},
        {"value never closed", R"(<row r="2"><c><v>a</v></c><c><v>b</c></row>)", {{"a", ""}}},
        {"bad row number", R"(<row r="x"><c><v>a</v></c></row><row r="99999999999"><c><v>b</v></c></row>)",
         {{"a"}, {"b"}}},
    };
    for (const auto& c : cases) {
        // The header is added here, so the rows of a case start below it and a cut can never
        // damage row 1.
        const SheetTable table =
            read_xlsx_sheet(workbook_bytes(sheet_xml(inline_row(1, {"编码"}) + c.rows)), kRowLimit);
        EXPECT_EQ(cells_of(table), c.read) << c.name;
    }
}

TEST(XlsxReader, AcceptsOnlyValidUtf8WithoutNulOrSurrogates) {
    // U+1F600 lies above FFFF and takes four UTF-8 bytes, so it must pass while the surrogates
    // D800 and DFFF must not. C3 opens a two-byte sequence that 28 cannot continue. The last case
    // shows that the whole shared table is checked, not just the strings that cells name.
    const struct {
        const char* name;
        std::string sheet;
        std::string shared;
        bool refused;
    } cases[] = {
        {"Chinese and emoji", one_cell_sheet(R"(<c t="inlineStr"><is><t>饮料&#x1F600;</t></is></c>)"), "", false},
        {"NUL reference", one_cell_sheet(R"(<c t="inlineStr"><is><t>a&#0;b</t></is></c>)"), "", true},
        {"NUL in a value", one_cell_sheet(R"(<c><v>&#x0;</v></c>)"), "", true},
        {"surrogate reference", one_cell_sheet(R"(<c t="inlineStr"><is><t>&#xD800;</t></is></c>)"), "", true},
        {"invalid bytes", one_cell_sheet("<c t=\"inlineStr\"><is><t>\xC3\x28</t></is></c>"), "", true},
        {"invalid caption", sheet_xml(inline_row(1, {"\xFF"})), "", true},
        {"unreferenced shared string", one_cell_sheet("<c><v>1</v></c>"),
         shared_strings_xml("<si><t>ok</t></si><si><t>&#xDFFF;</t></si>"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(workbook_bytes(c.sheet, c.shared)), c.refused ? "IMPORT_INVALID xlsx 含有无效的文字编码" : "")
            << c.name;
    }
}

TEST(XlsxReader, ReadsColumnsUpToXfdAndRefusesAnyBeyond) {
    const std::string too_far = "IMPORT_INVALID xlsx 的单元格列号超出范围（最多 16384 列）";
    // XFD is column 24*676 + 6*26 + 4 = 16384. One cell there pads its row, and with it the
    // header, to full width.
    const SheetTable xfd = read_xlsx_sheet(workbook_bytes(one_cell_sheet(R"(<c r="XFD2"><v>last</v></c>)")), kRowLimit);
    ASSERT_EQ(xfd.rows.size(), 1U);
    EXPECT_EQ(xfd.rows[0].cells.size(), 16384U);
    EXPECT_EQ(xfd.rows[0].cells.back(), "last");
    EXPECT_EQ(xfd.header.size(), 16384U);
    EXPECT_EQ(read_xlsx_sheet(workbook_bytes(one_cell_sheet(R"(<c r="xfd2"><v>x</v></c>)")), kRowLimit)
                  .rows[0].cells.size(), 16384U);
    // XFE is column 16385. The fourteen Z's would overflow a 64-bit column number, so the bound
    // has to hold while the letters are being added up. A cell without a reference after XFD also
    // lands on 16385.
    for (const char* cell : {R"(<c r="XFE2"><v>x</v></c>)", R"(<c r="ZZZZZZZZZZZZZZ2"><v>x</v></c>)",
                             R"(<c r="XFD2"><v>x</v></c><c><v>one more</v></c>)"}) {
        EXPECT_EQ(error_of(workbook_bytes(one_cell_sheet(cell))), too_far) << cell;
    }
}

TEST(XlsxReader, StopsReadingOnceTheRowLimitIsPassed) {
    std::string rows = inline_row(1, {"编码"});
    for (int r = 2; r <= 5; ++r) rows += inline_row(r, {std::string("x").append(std::to_string(r))});
    // Past the limit nothing more is read, not even a broken cell.
    rows += R"(<row r="6"><c t="s"><v>99</v></c></row>)";
    const std::string bytes = workbook_bytes(sheet_xml(rows));
    // With a limit of 3 the reader returns four rows, one more than allowed, so the caller can
    // tell a sheet that is too long from one that just fits.
    EXPECT_EQ(numbers_of(read_xlsx_sheet(bytes, 3)), (std::vector<std::int32_t>{2, 3, 4, 5}));
    // Four rows do not pass a limit of 5, so row 6 is read as well and its bad index is refused.
    EXPECT_EQ(error_of(bytes, 5), "IMPORT_INVALID xlsx 的共享字符串索引越界");
}

TEST(XlsxReader, BoundsCellsAndSharedStrings) {
    // A header and 123 rows reaching XFD are 2,015,233 positions.
    std::string wide = inline_row(1, {"编码"});
    // One row fewer would make 1,998,849 positions, still under two million. Each row holds a
    // single real cell, so it is the padding that counts.
    for (int r = 2; r <= 124; ++r) wide += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    EXPECT_EQ(error_of(workbook_bytes(sheet_xml(wide))), "IMPORT_INVALID xlsx 单元格过多，请拆分后再导入");
    // Cells count as read, also empty ones repeating one position.
    std::string repeated = inline_row(1, {"编码"}) + "<row>";
    // The loop makes 2,000,001 cells that all land on A2. Counting positions alone would see one
    // column and let them through.
    for (int i = 0; i <= 2'000'000; ++i) repeated += "<c r=\"A2\"/>";
    EXPECT_EQ(error_of(workbook_bytes(sheet_xml(repeated + "</row>"))),
              "IMPORT_INVALID xlsx 单元格过多，请拆分后再导入");

    std::string strings;
    for (int i = 0; i < 1'000'001; ++i) strings += "<si/>";
    EXPECT_EQ(error_of(workbook_bytes(sheet_xml(inline_row(1, {"编码"})), shared_strings_xml(strings))),
              "IMPORT_INVALID xlsx 共享字符串过多，请拆分后再导入");
    // "<si/>" is five characters, so this removes one string and leaves exactly 1,000,000, which
    // is accepted.
    strings.resize(strings.size() - 5);
    EXPECT_EQ(error_of(workbook_bytes(sheet_xml(inline_row(1, {"编码"})), shared_strings_xml(strings))), "");
}

TEST(XlsxReader, RefusesDeclaredSizesBeforeInflatingAnything) {
    const std::string sheet = sheet_xml(inline_row(1, {"编码"}));
    // Puts the extra member first in an otherwise valid workbook, so a refusal can only come from
    // that member.
    const auto with_member = [&](ZipItem member) {
        std::vector<ZipItem> items = workbook_items(sheet);
        items.insert(items.begin(), std::move(member));
        return test::make_zip(items);
    };
    // Declared sizes only: none of these members holds the bytes it claims.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"all parts over 128 MiB",
         with_member({"xl/media/a.bin", "x", 0100644, false, 0, std::uint32_t{128} << 20}),
         "xlsx 解压后体积过大，请拆分后再导入"},
        {"one part over 64 MiB", [&] {
             std::vector<ZipItem> items = workbook_items(sheet);
             item_named(items, "xl/workbook.xml").declared_size = (64u << 20) + 1;
             return test::make_zip(items);
         }(),
         "xlsx 内容过大，请拆分后再导入"},
        {"more than deflate can make", [&] {
             std::vector<ZipItem> items = workbook_items(sheet);
             ZipItem& wb = item_named(items, "xl/workbook.xml");
             wb.declared_size = 60u << 20;
             return test::make_zip(items);
         }(),
         "xlsx 解压失败（文件可能已损坏）"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.bytes), std::string("IMPORT_INVALID ") + c.message) << c.name;
}

TEST(XlsxReader, BoundsTheTextThatSharedStringsMultiply) {
    // One 1 MiB shared string named by 130 cells would be 130 MiB of cell texts.
    const std::string shared = shared_strings_xml("<si><t>" + std::string(1 << 20, 'x') + "</t></si>");
    std::string rows = inline_row(1, {"编码"});
    // Rows 2 to 131 are 130 cells. The parts themselves unpack to little more than 1 MiB, so the
    // limits on declared sizes do not catch this; the texts have to be counted as cells take them.
    for (int r = 2; r <= 131; ++r) rows += R"(<row><c t="s"><v>0</v></c></row>)";
    EXPECT_EQ(error_of(workbook_bytes(sheet_xml(rows), shared)),
              "IMPORT_INVALID xlsx 解压后体积过大，请拆分后再导入");
}

// Parts many times longer than one inflated piece, with rows of every length, so that the
// pieces break inside names, attributes, quoted ">" and texts.
TEST(XlsxReader, ReadsLongPartsTheSameWhereverTheirPiecesBreak) {
    std::string rows = inline_row(1, {"编码", "名称"});
    std::string shared;
    Rows expected;
    std::vector<std::int32_t> numbers;
    for (int r = 2; r < 3000; ++r) {
        const std::string n = std::to_string(r);
        // Padding of 0 to 96 spaces and a suffix of 0 to 12 letters change each row's length, so
        // piece boundaries fall at ever different places in the markup.
        const std::string pad(static_cast<std::size_t>(r % 97), ' ');
        const std::string text = "文" + n + std::string(static_cast<std::size_t>(r % 13), 'x');
        shared += "<si><r><t>" + text + "</t></r><rPh><t>读音</t></rPh></si>";
        // The quoted note holds both ">" and "</row>", which must end neither the tag nor the row.
        // Row r names string r - 2, because row 2 adds the first one.
        rows += "<row r=\"" + n + "\"" + pad + " note=\"a>b</row>\"><c r=\"A" + n + "\" t=\"s\"" + pad + "><v>" +
                std::to_string(r - 2) + "</v></c><c t=\"inlineStr\"><is><t>" + pad + "y</t></is></c></row>";
        // A blank row without a number takes r + 1 and is dropped. The next row states its own
        // number, so the expected numbering does not shift.
        if (r % 7 == 0) rows += "<row" + pad + "/>";
        expected.push_back({text, pad + "y"});
        numbers.push_back(r);
    }
    for (const bool deflate : {false, true}) {
        std::vector<ZipItem> items = workbook_items(sheet_xml(rows), shared_strings_xml(shared));
        for (ZipItem& item : items) item.deflate = deflate;
        // These guards keep the test meaningful: if the generated parts shrank below 512 KiB and
        // 128 KiB, fewer piece boundaries would be crossed and the comparisons could pass without
        // proving much.
        ASSERT_GT(item_named(items, "xl/worksheets/sheet1.xml").data.size(), 8u * 64 * 1024);
        ASSERT_GT(item_named(items, "xl/sharedStrings.xml").data.size(), 2u * 64 * 1024);
        const SheetTable table = read_xlsx_sheet(test::make_zip(items), kRowLimit);
        EXPECT_EQ(table.header, (std::vector<std::string>{"编码", "名称"})) << deflate;
        EXPECT_EQ(cells_of(table), expected) << deflate;
        EXPECT_EQ(numbers_of(table), numbers) << deflate;
    }
}

TEST(XlsxReader, KeepsNoCellsOnceADataRowIsWiderThanTheCallersColumns) {
    const std::string sheet = sheet_xml(inline_row(1, {"编码", "名称", " ", "\t"}) + inline_row(2, {"a", "b"}) +
                                        inline_row(3, {"c", "", "", "", "e"}) + R"(<row r="4"><c><v>7</v></c></row>)");
    const std::string bytes = workbook_bytes(sheet);
    // Row 3 is five columns wide. Limits of 5 or more keep everything; 4 and 2 empty every row,
    // including rows 2 and 4, which would fit.
    const struct {
        std::size_t columns;
        Rows read;
        std::size_t notes;  // of row 4
    } cases[] = {
        {kSheetMaxColumns, {{"a", "b"}, {"c", "", "", "", "e"}, {"7"}}, 1},
        // Row 1 is wider through its blank captions, which the header drops.
        {5, {{"a", "b"}, {"c", "", "", "", "e"}, {"7"}}, 1},
        {4, {{}, {}, {}}, 0},
        {2, {{}, {}, {}}, 0},
    };
    for (const auto& c : cases) {
        const SheetTable table = read_xlsx_sheet(bytes, kRowLimit, c.columns);
        // The header and row numbers do not depend on the limit, so a caller can still report
        // captions and count rows when the cells are gone. Notes go together with the cells.
        EXPECT_EQ(table.header, (std::vector<std::string>{"编码", "名称", "", "", ""})) << c.columns;
        EXPECT_EQ(cells_of(table), c.read) << c.columns;
        EXPECT_EQ(numbers_of(table), (std::vector<std::int32_t>{2, 3, 4})) << c.columns;
        EXPECT_EQ(table.rows.back().notes.size(), c.notes) << c.columns;
    }
    // A sheet within the limit keeps every cell.
    const SheetTable narrow = read_xlsx_sheet(workbook_bytes(sheet_xml(inline_row(1, {"编码", "名称", " "}) +
                                                                       inline_row(2, {"a", "b"}))),
                                              kRowLimit, 2);
    EXPECT_EQ(cells_of(narrow), (Rows{{"a", "b"}}));
}

TEST(XlsxReader, AColumnLimitChangesNoRefusalAndNoRowCount) {
    // A row wider than the limit first, then what the reader refuses further on.
    const std::string wide = inline_row(1, {"编码"}) + R"(<row r="2"><c r="J2"><v>1</v></c></row>)";
    std::string many = wide;
    // These 123 rows add 2,015,232 positions. The refusal must come even when the cells are no
    // longer stored, so counting cannot depend on keeping them.
    for (int r = 3; r <= 125; ++r) many += "<row><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
    std::string long_sheet = wide;
    for (int r = 3; r <= 12; ++r) long_sheet += inline_row(r, {"x"});
    const struct {
        const char* name;
        std::string rows;
        const char* read;  // the refusal, or "" when read
    } cases[] = {
        {"too many cells", many, "IMPORT_INVALID xlsx 单元格过多，请拆分后再导入"},
        {"shared index past the table", wide + R"(<row r="3"><c t="s"><v>5</v></c></row>)",
         "IMPORT_INVALID xlsx 的共享字符串索引越界"},
        {"NUL in a text", wide + R"(<row r="3"><c t="inlineStr"><is><t>&#0;</t></is></c></row>)",
         "IMPORT_INVALID xlsx 含有无效的文字编码"},
        {"column past XFD", wide + R"(<row r="3"><c r="XFE3"><v>1</v></c></row>)",
         "IMPORT_INVALID xlsx 的单元格列号超出范围（最多 16384 列）"},
    };
    for (const auto& c : cases) {
        const std::string bytes = workbook_bytes(sheet_xml(c.rows));
        // Calls the reader directly because error_of takes no column limit. All three limits have
        // to give the same refusal.
        for (const std::size_t columns : {std::size_t{1}, std::size_t{8}, kSheetMaxColumns}) {
            EXPECT_EQ(test::app_error_of([&] { read_xlsx_sheet(bytes, kRowLimit, columns); }), c.read)
                << c.name << " " << columns;
        }
    }
    for (const std::size_t columns : {std::size_t{1}, kSheetMaxColumns}) {
        // A row limit of 5 again returns one row more, 2 to 7, whether or not the cells were
        // dropped at row 2.
        EXPECT_EQ(numbers_of(read_xlsx_sheet(workbook_bytes(sheet_xml(long_sheet)), 5, columns)),
                  (std::vector<std::int32_t>{2, 3, 4, 5, 6, 7}))
            << columns;
    }
}

// A part is checked whole (length and CRC-32) before anything in it counts, so a damaged
// part is refused as damaged even where an early row or string of it would be refused too.
TEST(XlsxReader, RefusesADamagedPartAsDamagedBeforeReadingIt) {
    // Index 9 is past a table of one string, so a reader that acted on rows as they arrived would
    // report that first. The many rows after it put the damaged byte far behind.
    std::string rows = inline_row(1, {"编码"}) + R"(<row r="2"><c t="s"><v>9</v></c></row>)";
    for (int r = 3; r < 5000; ++r) rows += inline_row(r, {std::string("x").append(std::to_string(r))});
    // The very first string holds a NUL, which plays the same part for the shared table as the bad
    // index does for the sheet.
    std::string strings = "<si><t>&#0;</t></si>";
    for (int i = 0; i < 5000; ++i) strings += "<si><t>" + std::to_string(i) + "</t></si>";
    const struct {
        const char* part;
        std::string sheet;
        std::string shared;
        const char* undamaged;  // the refusal of the same part undamaged
    } cases[] = {
        {"xl/worksheets/sheet1.xml", sheet_xml(rows), shared_strings_xml("<si><t>x</t></si>"),
         "IMPORT_INVALID xlsx 的共享字符串索引越界"},
        {"xl/sharedStrings.xml", sheet_xml(inline_row(1, {"编码"})), shared_strings_xml(strings),
         "IMPORT_INVALID xlsx 含有无效的文字编码"},
    };
    for (const auto& c : cases) {
        std::vector<ZipItem> items = workbook_items(c.sheet, c.shared);
        ZipItem& part = item_named(items, c.part);
        // Stored, so that the part's bytes stand unchanged in the archive, where they can be found
        // and altered in place.
        part.deflate = false;
        std::string bytes = test::make_zip(items);
        // Shows first that the part is refused for its content when whole, so the different
        // message below can only come from the damage.
        EXPECT_EQ(error_of(bytes), c.undamaged) << c.part;
        // The last byte of the part, far past the first piece.
        bytes[bytes.find(part.data) + part.data.size() - 1] = ' ';
        EXPECT_EQ(error_of(bytes), "IMPORT_INVALID xlsx 解压失败（文件可能已损坏）") << c.part;
    }
}

}  // namespace
}  // namespace vantri
