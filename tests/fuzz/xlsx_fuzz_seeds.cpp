// Writes the seed workbooks of the reader's fuzz target into the directory given as the
// only argument: the forms the reader's tests cover (shared strings with rich-text and
// phonetic runs, inline strings with references, data descriptors, relationship targets,
// entities left literal, truncated rows, prefixed names, number formats and error cells),
// each stored and deflated.
#include "support/xlsx_fixture.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace vantri::test;

namespace {

// Gives each seed as a name, which becomes part of its file name, and the parts of its workbook.
// The later seeds start from workbook_items and replace parts by position, so they depend on its
// order: [1] is the workbook part, [2] its relationships.
std::vector<std::pair<std::string, std::vector<ZipItem>>> seeds() {
    const std::string header = inline_row(1, {"商品编码", "商品名称", "计量单位"});
    // Cells refer to these entries by index: 0 is plain text, 1 joins two runs whose last space
    // must be kept, 2 carries a phonetic run beside its text, and 3 is empty and used by no cell
    // here.
    const std::string shared = shared_strings_xml(
        R"(<si><t>饮料</t></si><si><r><rPr><b/></rPr><t>绿</t></r><r><t xml:space="preserve">茶 </t></r></si>)"
        R"(<si><t>東京</t><rPh sb="0" eb="2"><t>トウキョウ</t></rPh></si><si/>)");
    std::vector<std::pair<std::string, std::vector<ZipItem>>> out = {
        {"shared", workbook_items(sheet_xml(header + R"(<row r="2"><c r="A2" t="s"><v>0</v></c><c t="s"><v>1</v></c>)"
                                                     R"(<c r="C2" t="s"><v>2</v></c><c r="E2"><v>12.50</v></c></row>)"),
                                  shared)},
        {"inline", workbook_items(sheet_xml(header + inline_row(2, {"&#20013;&#x4E2D;", "a&amp;b", "&lt;x&gt;"}) +
                                            R"(<row><c><v>1</v></c><c t="b"><v>0</v></c><c r="XFD3"/></row>)"))},
        {"literal-entities",
         workbook_items(R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY x SYSTEM "file:///etc/passwd">]>)"
                        R"(<worksheet><sheetData>)" + header + inline_row(2, {"&x;", "&nbsp;", "&#x1F600;"}) +
                        "</sheetData></worksheet>")},
        {"truncated", workbook_items(sheet_xml(header + R"(<row r="2"><c><v>a</v></c><c><v>b</v>)"))},
        {"prefixed", workbook_items("<x:worksheet><x:sheetData><x:row r=\"1\"/></x:sheetData></x:worksheet>")},
        {"merged", workbook_items(sheet_xml(header) + R"(<mergeCells><mergeCell ref="A1:B1"/></mergeCells>)")},
    };
    std::vector<ZipItem> rels = workbook_items(sheet_xml(header + inline_row(2, {"x"})));
    // The sheet can be reached through its relationship: rId3 leads to a target that starts with a
    // slash, so it counts from the package root.
    rels[1].data = R"(<workbook xmlns:r="r"><sheets><sheet name="a" r:id="rId3"/></sheets></workbook>)";
    rels[2].data = R"(<Relationships><Relationship Id="rId3" Target="/xl/worksheets/sheet1.xml"/></Relationships>)";
    out.emplace_back("rels", rels);
    // Number formats: a date style, a zero-padded one and a General one, in 1904 dates,
    // beside an error cell.
    std::vector<ZipItem> styled = workbook_items(sheet_xml(
        header + R"(<row r="2"><c r="A2" s="1"><v>45322.5</v></c><c r="B2" s="2"><v>34</v></c>)"
                 R"(<c r="C2" t="e"><v>#DIV/0!</v></c><c r="D2" s="0"><v>1.5E-5</v></c></row>)"));
    // In the 1904 system the serial 45322.5 is noon on 2028-02-01; in the 1900 system it would be
    // 2024-01-31, 1462 days earlier.
    styled[1].data = R"(<workbook><workbookPr date1904="1"/><sheets><sheet name="a"/></sheets></workbook>)";
    // A cell's s attribute is an index into cellXfs, not a format id: s="1" leads to format 164,
    // the date, and s="2" to 165, which shows 34 as 0034.
    styled.push_back({"xl/styles.xml",
                      R"(<styleSheet><numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;"/>)"
                      R"(<numFmt numFmtId="165" formatCode="0000"/></numFmts><cellXfs count="3"><xf numFmtId="0"/>)"
                      R"(<xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)"});
    out.emplace_back("styled", styled);
    std::vector<ZipItem> descriptor = workbook_items(sheet_xml(header + inline_row(2, {"x"})), shared);
    // With this flag a ZIP entry's checksum and sizes follow its data instead of standing in the
    // local header.
    for (ZipItem& item : descriptor) item.flags = kZipDataDescriptor;
    out.emplace_back("descriptor", descriptor);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    for (auto& [name, items] : seeds()) {
        for (const bool deflate : {false, true}) {
            // Both passes share the same items, so the switch is set anew each time; "shared"
            // gives shared-stored.xlsx and shared-deflated.xlsx.
            for (ZipItem& item : items) item.deflate = deflate;
            const std::string path = std::string(argv[1]) + "/" + name + (deflate ? "-deflated" : "-stored") + ".xlsx";
            // Binary mode keeps line-end translation out of the archive. The directory must exist,
            // since ofstream creates none.
            std::ofstream(path, std::ios::binary) << make_zip(items);
        }
    }
    return 0;
}
