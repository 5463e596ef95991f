// The dates a request gives in its query, on the real server: every date parameter of
// every report (its JSON answer, its downloads and its print) and of the document and
// audit-log lists is empty or a day of the calendar; anything else is refused naming the
// parameter, before any figure is worked out.
#include "reports/report_catalogue.h"
#include "serving.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

const std::set<std::string> kDateParameters = {"from", "to", "as_of", "today"};

// A route with one date parameter: `path` ends where "<parameter>=<value>" is appended.
struct DateUse {
    std::string path;
    std::string parameter;
};

// What a report's requests need besides their dates.
std::string required_query(const ReportDef& report) { return report.key == "statement" ? "partner_key=T:A&" : ""; }

std::vector<DateUse> date_uses() {
    std::vector<DateUse> uses;
    std::set<std::string> routed;
    for (const ReportDef& report : report_catalogue()) {
        const bool answered = routed.insert(report.route).second;
        for (const std::string& parameter : report.filters) {
            if (!kDateParameters.contains(parameter)) continue;
            const std::string query = required_query(report);
            if (answered) {
                const std::string path = "/api/reports/" + report.route + "?" + query;
                uses.push_back({path, parameter});
                if (!report.columns.empty()) {
                    uses.push_back({path + "format=csv&", parameter});
                    uses.push_back({path + "format=xlsx&", parameter});
                }
            }
            if (report.print != nullptr) {
                uses.push_back({"/api/print/render?target_type=REPORT&target_key=" + report.key + "&" + query, parameter});
            }
        }
    }
    for (const char* parameter : {"date_from", "date_to"}) uses.push_back({"/api/documents?doc_type=SAL_OUT&", parameter});
    for (const char* parameter : {"from", "to"}) {
        uses.push_back({"/api/audit-logs?", parameter});
        uses.push_back({"/api/audit-logs/export?format=csv&", parameter});
        uses.push_back({"/api/audit-logs/export?format=xlsx&", parameter});
    }
    return uses;
}

// One receivable of 100.00 dated 2025-01-05, due 2025-01-20.
class QueryDates : public ServedProcessTest {
protected:
    void SetUp() override {
        seed_database(sandbox, R"sql(
INSERT INTO ar_ap_entry (doc_id, doc_no, doc_type, direction, partner_id, partner_name, partner_key, biz_date, due_date,
                         amount_cents, settled_cents, status, created_at)
VALUES (1, 'XS20250105-0001', 'SAL_OUT', 1, 0, 'A', 'T:A', '2025-01-05', '2025-01-20', 10000, 0, 'OPEN', '2025-01-05');
)sql");
    }
};

}  // namespace

TEST_F(QueryDates, EveryDateParameterIsEmptyOrADayElseRefusedNamingIt) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const std::vector<DateUse> uses = date_uses();
    ASSERT_GE(uses.size(), 60u);
    for (const DateUse& use : uses) {
        for (const char* day : {"2025-03-01", "2024-02-29", ""}) {
            const HttpReply reply = call("GET", use.path + use.parameter + "=" + day);
            EXPECT_EQ(reply.status, 200) << use.path << use.parameter << "=" << day << "\n" << reply.body;
        }
        for (const char* bad : {"2025-02-30", "2025-02-29", "2025-99-99", "abc", "2025-1-5", "2025-03-01x", "%202025-03-01"}) {
            const HttpReply reply = call("GET", use.path + use.parameter + "=" + bad);
            EXPECT_EQ(reply.status == 400 ? reply.error() : std::to_string(reply.status),
                      "400 INVALID_INPUT 日期格式应为 YYYY-MM-DD: " + use.parameter)
                << use.path << use.parameter << "=" << bad;
            EXPECT_EQ(reply.header("Cache-Control"), "no-store") << use.path << use.parameter << "=" << bad;
        }
    }
    const nlohmann::json aging = call("GET", "/api/reports/ar-ap-aging?as_of=2025-03-01").json();
    ASSERT_EQ(aging.size(), 1u) << aging.dump();
    EXPECT_EQ(aging[0]["d31_60_cents"], 10000);
}
