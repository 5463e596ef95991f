// The report filter of report prints: the period as days, texts as given, lenient numbers,
// flow words and the print's own row limit.
#include "print/print_report_filter.h"

#include "core/app_error.h"

#include <gtest/gtest.h>

using namespace vantri;

namespace {

// Fills nothing but the query parameters, since the filter is built from them alone in these
// tests. The parameters form a multimap, so a name given twice would be kept twice.
httplib::Request request_with(std::initializer_list<std::pair<const char*, const char*>> params) {
    httplib::Request req;
    for (const auto& [name, value] : params) req.params.emplace(name, value);
    return req;
}

}  // namespace

TEST(PrintReportFilter, AnEmptyQueryPrintsEverythingUpToTheHundredThousandRows) {
    // Absent numbers become 0 and absent texts empty, which stand for no restriction. Only the
    // limit has another default.
    const ReportFilter filter = print_report_filter(request_with({}));
    EXPECT_EQ(filter.from, "");
    EXPECT_EQ(filter.to, "");
    EXPECT_EQ(filter.item_id, 0);
    EXPECT_EQ(filter.salesperson_id, 0);
    EXPECT_EQ(filter.flow, 0);
    EXPECT_EQ(filter.biz_category, "");
    EXPECT_EQ(filter.limit, 100000);
    EXPECT_EQ(filter.offset, 0);
}

TEST(PrintReportFilter, ReadsEveryFieldTheWayThePrintQueryGivesIt) {
    const ReportFilter filter = print_report_filter(request_with({{"from", "2025-03-01"},
                                                                  {"to", "2025-03-31"},
                                                                  {"item_id", "12abc"},
                                                                  {"warehouse_id", " 2"},
                                                                  {"customer_id", "3"},
                                                                  {"supplier_id", "4"},
                                                                  {"salesperson_id", "5"},
                                                                  {"flow", "out"},
                                                                  {"biz_category", "GIFT"},
                                                                  {"limit", "50"},
                                                                  {"offset", "7"}}));
    EXPECT_EQ(filter.from, "2025-03-01");
    EXPECT_EQ(filter.to, "2025-03-31");
    // Reading stops at the first character that is not a digit, so "12abc" gives 12; the blank
    // before " 2" is skipped in the same lenient way.
    EXPECT_EQ(filter.item_id, 12);
    EXPECT_EQ(filter.warehouse_id, 2);
    EXPECT_EQ(filter.customer_id, 3);
    EXPECT_EQ(filter.supplier_id, 4);
    EXPECT_EQ(filter.salesperson_id, 5);
    EXPECT_EQ(filter.flow, -1);
    EXPECT_EQ(filter.biz_category, "GIFT");
    EXPECT_EQ(filter.limit, 50);
    // The query asked for offset 7, but a print starts at the first row whatever the query says.
    EXPECT_EQ(filter.offset, 0);
}

TEST(PrintReportFilter, FlowWordsAndLimitsOutsideTheirRange) {
    EXPECT_EQ(print_report_filter(request_with({{"flow", "in"}})).flow, 1);
    // Words are matched by exact case. An unknown one is no error and means both directions,
    // unlike a number without digits.
    EXPECT_EQ(print_report_filter(request_with({{"flow", "IN"}})).flow, 0);
    // Values beyond 32 bits are held at the nearest end of the range and do not wrap around.
    EXPECT_EQ(print_report_filter(request_with({{"limit", "99999999999"}})).limit, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value cannot
    // be spelled as one int literal.
    EXPECT_EQ(print_report_filter(request_with({{"limit", "-99999999999"}})).limit, -2147483647 - 1);
}

TEST(PrintReportFilter, ANumberWithoutDigitsNamesItsParameter) {
    // The offset is left out because its value is not used.
    for (const char* name : {"item_id", "warehouse_id", "customer_id", "supplier_id", "salesperson_id", "limit"}) {
        try {
            print_report_filter(request_with({{name, "abc"}}));
            // Reached only when nothing was thrown. It records the failure and lets the loop go on
            // to the remaining names.
            ADD_FAILURE() << name;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "INVALID_INPUT");
            EXPECT_EQ(std::string(e.what()), std::string("参数不是合法数字：") + name);
        }
    }
}
