// A full item import through the server process: the largest sheet an import accepts
// imports every row, and the same sheet again updates them all.
#include "process/serving.h"

#include "export/xlsx_writer.h"

#include <cstdio>

using namespace vantri;
using namespace vantri::test;

namespace {

// Builds a workbook of 5,000 items in memory and posts the same bytes twice to a running server,
// comparing the counts it answers with. The first import must insert every row; the second must
// report none inserted and none updated, so a row equal to the stored one does not count as an
// update. The send lambda uses the fixture's link and session, so serve() comes first.
std::string five_thousand_items() {
    Sheet sheet("商品");
    sheet.add_header({"商品编码", "商品名称", "规格", "计量单位", "税率%", "启用"});
    for (int r = 1; r <= 5'000; ++r) {
        // Codes run from P00001 to P05000, six characters and a terminator, and no two rows share
        // one.
        char code[16];
        std::snprintf(code, sizeof code, "P%05d", r);
        sheet.add_text_row({code, "商品 " + std::to_string(r), "500ml", "件", "13", "是"});
    }
    return build_xlsx_bytes(sheet);
}

}  // namespace

using ItemImportProcess = ServedProcessTest;

TEST_F(ItemImportProcess, FiveThousandRowsImportAndTheSameSheetAgainChangesNone) {
    serve();
    const std::string file = five_thousand_items();
    const auto send = [&] {
        return HttpTestClient(link.port).answer_within(std::chrono::seconds(240))
            .send_as(session, "POST", "/api/items/import", file);
    };
    const HttpReply first = send();
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json()["inserted"], 5'000);
    EXPECT_EQ(first.json()["updated"], 0);
    EXPECT_TRUE(first.json()["backup"].get<std::string>().ends_with("-pre-import-item.db")) << first.body;

    const HttpReply again = send();
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(again.json()["inserted"], 0);
    EXPECT_EQ(again.json()["updated"], 0);
}
