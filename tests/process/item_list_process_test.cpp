// Master data through the real vantri-server process: an item with several barcodes in a
// category tree, found again through the item list's filters.
#include "serving.h"

#include "support/http_client.h"
#include "support/served_http.h"

#include <gtest/gtest.h>

using namespace vantri;
using namespace vantri::test;

// Creates a parent category, a child category, an item in the child and the item's barcodes over
// HTTP, each step using the ids returned by the one before, then expects the same single row from
// three different list filters. The launch token is traded for a session first, because every
// later call is sent with it.
TEST(MasterdataProcess, AnItemWithBarcodesInASubcategoryIsFoundByEveryFilter) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    AccessLink link;
    ASSERT_NO_FATAL_FAILURE(expect_access_link(*server, link));
    HttpTestClient client(link.port);
    const SessionCookie admin = trade_launch_token(link);
    ASSERT_FALSE(admin.token.empty());
    // The lambda returns a value, so it can use EXPECT but not ASSERT: a wrong status is recorded
    // and the test carries on with whatever body came back.
    auto call = [&](const std::string& method, const std::string& path, const std::string& body = "") {
        const auto reply = client.send_as(admin, method, path, body);
        EXPECT_EQ(reply.status, 200) << method << " " << path << ": " << reply.body;
        return reply.json();
    };

    const std::int64_t drinks = call("POST", "/api/item-categories", R"({"name":"饮料"})")["id"];
    const auto soda = call("POST", "/api/item-categories", R"({"name":"碳酸","parent_id":)" + std::to_string(drinks) + "}");
    EXPECT_EQ(soda["full_name"], "饮料/碳酸");
    const std::int64_t item = call("POST", "/api/items",
                                   R"({"code":"SP001","name":"可乐 100%","unit_id":1,"category_id":)" +
                                       std::to_string(soda["id"].get<std::int64_t>()) + "}")["id"];
    // The padded " 6901 " comes back trimmed, and the first barcode in the list becomes the
    // primary one.
    EXPECT_EQ(call("PUT", "/api/items/" + std::to_string(item) + "/barcodes", R"({"barcodes":[" 6901 ","ABC"]})"),
              nlohmann::json::parse(R"({"barcodes":[{"barcode":"6901","primary":true},{"barcode":"ABC","primary":false}]})"));

    // The category filter names the parent, %25 decodes to the percent sign in the item's name,
    // and ABC is the secondary barcode.
    for (const std::string& query : {"?category_id=" + std::to_string(drinks), std::string("?q=%25"),
                                    std::string("?barcode=ABC")}) {
        const auto list = call("GET", "/api/items" + query);
        ASSERT_EQ(list.size(), 1u) << query;
        EXPECT_EQ(list[0]["code"], "SP001");
        EXPECT_EQ(list[0]["barcode"], "6901");
        EXPECT_EQ(list[0]["barcodes"], nlohmann::json({"6901", "ABC"}));
        EXPECT_EQ(list[0]["category_name"], "碳酸");
    }
    // The item sits in the child category, so leaving children out empties the result.
    EXPECT_TRUE(call("GET", "/api/items?category_id=" + std::to_string(drinks) + "&include_children=0").empty());
    expect_clean_stop(*server);
}
