// The report catalogue as the one definition of the reports: GET /api/reports lists it to
// every session, each route of it answers behind its report's permission, reports sharing
// a route agree on how it answers, and a plain list report answers its JSON, CSV, XLSX
// and print from its rows query alone.
#include "trade_report_fixture.h"

#include "print/print_targets.h"
#include "reports/report_catalogue.h"
#include "support/in_process_server.h"

#include <map>
#include <set>

using namespace vantri;
using namespace vantri::test;

namespace {

class ReportCatalogueRoutes : public ServerFixture {};

TEST_F(ReportCatalogueRoutes, ListsEveryReportOnceAndEachRouteAnswersBehindItsPermission) {
    exec(R"sql(
INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at)
VALUES (9, 'stock_only', '仓管', 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO app_role_permission (role_id, permission) VALUES (9, 'stock.read');
)sql");
    start_server("local");
    const SessionCookie keeper = session_of("keeper", "stock_only");
    EXPECT_EQ(client().get("/api/reports").status, 401);

    const HttpReply listed = client().send_as(keeper, "GET", "/api/reports");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const nlohmann::json list = listed.json();
    ASSERT_EQ(list.size(), report_catalogue().size());
    std::set<std::string> keys;
    std::map<std::string, const ReportDef*> first_of_route;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ReportDef& report = report_catalogue()[i];
        const nlohmann::json& entry = list[i];
        EXPECT_TRUE(keys.insert(entry["key"].get<std::string>()).second) << entry["key"];
        EXPECT_EQ(entry["key"], report.key);
        EXPECT_EQ(entry["route"], "/api/reports/" + report.route);
        EXPECT_EQ(entry["title"], report.title);
        EXPECT_EQ(entry["permission"], report.permission);
        EXPECT_EQ(entry["filters"], report.filters);
        EXPECT_EQ(entry["columns"].size(), report.columns.size());
        // Exactly the printable reports are print targets, under the same permission.
        const PrintTargetDef* target = find_print_target("REPORT", report.key);
        EXPECT_EQ(entry["printable"], target != nullptr) << report.key;
        if (target != nullptr) {
            EXPECT_EQ(print_target_permission(*target), report.permission) << report.key;
        }

        const auto [first, added] = first_of_route.emplace(report.route, &report);
        if (!added) {
            EXPECT_EQ(first->second->answer, report.answer) << report.key;
            EXPECT_EQ(first->second->permission, report.permission) << report.key;
            continue;
        }
        const HttpReply answered = client().send_as(keeper, "GET", entry["route"].get<std::string>());
        if (report.permission == "stock.read") {
            EXPECT_EQ(answered.status, 200) << report.key << " " << answered.body;
        } else {
            EXPECT_EQ(answered.error(), "403 FORBIDDEN 没有权限执行该操作: " + report.permission) << report.key;
        }
    }
}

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
    const auto answer = [&](const char* format) {
        httplib::Request asked = req;
        if (format != nullptr) asked.params.emplace("format", format);
        httplib::Response res;
        demo.answer(demo, asked, res, sources);
        return res;
    };

    EXPECT_EQ(nlohmann::json::parse(answer(nullptr).body), demo_rows(sources, ReportFilter{.from = "2025-03-01"}));

    const httplib::Response csv = answer("csv");
    EXPECT_TRUE(csv.get_header_value("Content-Disposition").starts_with("attachment; filename=\"demo-"));
    const std::vector<std::string> lines = csv_lines(csv.body);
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
