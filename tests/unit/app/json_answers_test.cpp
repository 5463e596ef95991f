// Every JSON answer of the server says "Cache-Control: no-store", whichever route gives it
// and whether it is a success, a refusal or an import's report of the rows it could not take.
#include "http/route_list.h"
#include "support/route_samples.h"
#include "support/server_fixture.h"
#include "unit/exchange/workbooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

class JsonAnswers : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
    }
};

// What a route is sent: an upload a sheet whose only row is wrong, so that the import
// answers its report; any other write an empty object.
struct Upload {
    const char* path;
    SheetCells sheet;
};

const Upload kUploads[] = {
    {"/api/items/import", {{"商品编码", "商品名称", "计量单位", "启用"}, {"A1", "甲", "件", "Y"}}},
    {"/api/suppliers/import", {{"编码", "名称", "启用"}, {"S1", "乙", "Y"}}},
    {"/api/customers/import", {{"编码", "名称", "启用"}, {"C1", "丙", "Y"}}},
    {"/api/openings/stock/import", {{"仓库编码", "商品编码", "数量", "成本单价（元）"}, {"NONE", "NONE", "1", "1"}}},
};

// Routes that end the session or the server answer after every other route has: the
// session's end first, then the server's, which stops listening 100 ms after its answer,
// so that no request can follow it.
int end_rank(const std::string& path) {
    if (path == "/api/system/shutdown") return 2;
    if (path == "/api/session/logout") return 1;
    return 0;
}

}  // namespace

TEST_F(JsonAnswers, EveryRouteAnswersJsonThatNoCacheKeeps) {
    std::vector<const Route*> routes;
    for (const Route& route : server->routes()) routes.push_back(&route);
    std::stable_sort(routes.begin(), routes.end(), [](const Route* a, const Route* b) {
        return end_rank(sample_path(a->pattern)) < end_rank(sample_path(b->pattern));
    });
    ASSERT_EQ(sample_path(routes.back()->pattern), "/api/system/shutdown");

    std::map<std::string, int> json_statuses;  // "METHOD path" of every JSON answer
    for (const Route* route : routes) {
        const std::string method = method_name(route->method);
        const std::string path = sample_path(route->pattern);
        const std::string request = method + " " + path;
        std::string body = method == "GET" ? "" : "{}";
        for (const Upload& upload : kUploads) {
            if (path == upload.path) body = workbook(upload.sheet);
        }
        const HttpReply reply = as_admin(method, path, body);
        ASSERT_NE(reply.status, 0) << request;
        if (!reply.header("Content-Type").starts_with("application/json")) continue;
        json_statuses[request] = reply.status;
        EXPECT_EQ(reply.header_count("Cache-Control"), 1u) << request;
        EXPECT_EQ(reply.header("Cache-Control"), "no-store") << request << " " << reply.status;
    }

    // The answers that once went out without it are among those checked: the imports'
    // reports of wrong rows, and the merge preview with the counterparties' names.
    for (const Upload& upload : kUploads) {
        EXPECT_EQ(json_statuses[std::string("POST ") + upload.path], 400) << upload.path;
    }
    EXPECT_EQ(json_statuses["GET /api/partners/merge-preview"], 200);
    EXPECT_EQ(json_statuses["POST /api/login"], 401);
    EXPECT_EQ(json_statuses["GET /api/health"], 200);
}
