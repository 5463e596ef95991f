// A plain list report of the catalogue answers its JSON, CSV, XLSX and print from its rows
// query alone.
#include "trade_report_fixture.h"

#include "reports/report_catalogue.h"
#include "support/in_process_server.h"

using namespace vantri;
using namespace vantri::test;

namespace {

// The first name repeats filter.from, so the test can see that the period in the request reached
// this query. The second row is negative to take the money format through a sign: -5 cents must
// read -0.05.
nlohmann::json demo_rows(const ReportSources&, const ReportFilter& filter) {
    return {{{"name", "甲 " + filter.from}, {"qty", 3}, {"amount_cents", 1250}, {"id", 7}},
            {{"name", "乙"}, {"qty", -1}, {"amount_cents", -5}, {"id", 8}}};
}

TEST(ReportCatalogue, APlainListReportAnswersAndPrintsFromItsRowsAlone) {
    InProcessServer parts;
    const Services& s = parts.services;
    const ReportSources sources{s.reports, s.stock, s.settlements, s.settings};
    const ReportDef demo{"demo", "demo", "示例报表", "stock.read", {"from", "to"}, answer_listed_report, print_listed_report,
                         {{"name", "名称", "TEXT", "LEFT", 30},
                          {"qty", "数量", "INTEGER", "RIGHT", 10},
                          {"amount_cents", "金额（元）", "MONEY", "RIGHT", 20}},
                         demo_rows};
    httplib::Request req;
    req.params.emplace("from", "2025-03-01");
    // Each call works on a copy of req: params is a multimap, so a format added to req itself
    // would still be there, beside the new one, in the next call.
    const auto answer = [&](const char* format) {
        httplib::Request asked = req;
        if (format != nullptr) asked.params.emplace("format", format);
        httplib::Response res;
        demo.answer(demo, asked, res, sources);
        return res;
    };

    // The JSON is the rows untouched, id included, though no column names it; the sheets show the
    // declared columns alone.
    EXPECT_EQ(nlohmann::json::parse(answer(nullptr).body), demo_rows(sources, ReportFilter{.from = "2025-03-01"}));

    const httplib::Response csv = answer("csv");
    EXPECT_TRUE(csv.get_header_value("Content-Disposition").starts_with("attachment; filename=\"demo-"));
    const std::vector<std::string> lines = csv_lines(csv.body);
    // Five heading lines, the column titles at index 5 and the two rows; this report has no total
    // line.
    ASSERT_EQ(lines.size(), 8u) << csv.body;
    EXPECT_EQ(lines[0], "报表,示例报表");
    EXPECT_EQ(lines[1], "筛选条件,2025-03-01 至 截止不限");
    EXPECT_EQ(lines[5], "名称,数量,金额（元）");
    EXPECT_EQ(lines[6], "甲 2025-03-01,3,12.50");
    EXPECT_EQ(lines[7], "乙,-1,-0.05");

    nlohmann::json from_csv = csv_texts_trimmed(csv.body);
    nlohmann::json from_xlsx = xlsx_as_csv_texts(answer("xlsx").body);
    from_csv[2] = from_xlsx[2] = "export time";
    EXPECT_EQ(from_xlsx, from_csv);

    PrintRender render;
    const ReportFilter filter{.from = "2025-03-01"};
    demo.print(ReportPrint{sources, demo, filter, req, render});
    EXPECT_EQ(render.subtitle, "2025-03-01 至 截止不限");
    EXPECT_EQ(render.rows, demo_rows(sources, filter));
}

}  // namespace
