// Matching an import sheet's header to the captions an import accepts: which column each
// caption is in, and the first problem of a header that cannot be matched.
#include "exchange/column_map.h"

#include "support/app_error_of.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

using Texts = std::vector<std::string>;

const Texts kAccepted = {"编码", "名称", "电话", "启用"};
const Texts kRequired = {"编码", "名称"};

std::string refusal(const Texts& header) {
    return app_error_of([&] { build_column_map(header, kAccepted, kRequired); });
}

}  // namespace

TEST(ColumnMap, CaptionsAreFoundInAnyOrderAndAbsentOnesReadEmpty) {
    const ColumnMap reordered = build_column_map({"启用", "名称", "编码"}, kAccepted, kRequired);
    const SheetRow row{5, {" 是\t", "\r\n名 字 ", "A1"}, {}};
    EXPECT_EQ(reordered.get(row, "编码"), "A1");
    EXPECT_EQ(reordered.get(row, "名称"), "名 字");
    EXPECT_EQ(reordered.get(row, "启用"), "是");
    EXPECT_EQ(reordered.get(row, "电话"), "");
    EXPECT_FALSE(reordered.has("电话"));
    // A row that ends before a mapped column reads it as empty.
    EXPECT_EQ(reordered.get(SheetRow{6, {"是"}, {}}, "编码"), "");
}

TEST(ColumnMap, TheFirstProblemOfTheHeaderIsReported) {
    struct Case {
        Texts header;
        std::string error;
    };
    for (const Case& c : {
             Case{{"编码", "", "名称", "电话", "备注"}, "IMPORT_INVALID 表头第 B 列没有列名"},
             Case{{"编码", "名称", "备注", ""}, "IMPORT_INVALID 表头「备注」不是可导入的列；可用列：编码、名称、电话、启用"},
             Case{{"编码", "名称", "名称（全角）"},
                  "IMPORT_INVALID 表头「名称（全角）」不是可导入的列；可用列：编码、名称、电话、启用"},
             Case{{"编码", "名称 "}, "IMPORT_INVALID 表头「名称 」不是可导入的列；可用列：编码、名称、电话、启用"},
             Case{{"编码", "名称", "编码"}, "IMPORT_INVALID 表头「编码」重复出现"},
             Case{{"名称", "电话"}, "IMPORT_INVALID 缺少必填列「编码」"},
             Case{{"电话", "备注"}, "IMPORT_INVALID 表头「备注」不是可导入的列；可用列：编码、名称、电话、启用"},
             Case{{"启用"}, "IMPORT_INVALID 缺少必填列「编码」"},
             Case{{"编码", "电话"}, "IMPORT_INVALID 缺少必填列「名称」"},
             Case{{}, "IMPORT_INVALID 缺少必填列「编码」"},
         }) {
        EXPECT_EQ(refusal(c.header), c.error);
    }
    // The 27th column is AA.
    Texts many;
    for (int i = 0; i < 26; ++i) many.push_back(std::string("c").append(std::to_string(i)));
    Texts header = many;
    header.push_back("");
    EXPECT_EQ(app_error_of([&] { build_column_map(header, many, {}); }), "IMPORT_INVALID 表头第 AA 列没有列名");
}
