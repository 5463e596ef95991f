// The settings routes through the request gate: the settings object, partial changes
// merged into the stored settings, the checks of the settings with their messages (also
// for numbers beyond any valid range), one audit row per changed key, and who may read
// and change.
#include "support/server_fixture.h"

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// Starts the server in its "server" mode and opens one admin session, which put() and current()
// use for their requests. Tests change settings through the route and then look at two things:
// what a fresh GET returns and which rows the change left in audit_log. The session can be opened
// only once the server is running, so SetUp keeps that order.
class SettingRoutes : public ServerFixture {
protected:
    void SetUp() override {
        start_server("server");
        admin = admin_session();
    }
    HttpReply put(const std::string& body) { return as_admin("PUT", "/api/settings", body); }
    // A separate GET, so comparing a PUT reply with it shows that the reply matches what was
    // stored and is not just an echo of the request.
    json current() { return as_admin("GET", "/api/settings").json(); }
    // Rows come back in insertion order and are not made distinct, so a comparison also catches a
    // key audited twice or in another order.
    std::vector<std::string> audited_keys() {
        return sql_rows(db(), "SELECT entity_no FROM audit_log WHERE entity = 'setting' ORDER BY id;");
    }
};

}  // namespace

// Compares the whole object, so an added member fails this test just as a missing one or a changed
// default does.
TEST_F(SettingRoutes, TheSettingsObjectHoldsEverySetting) {
    EXPECT_EQ(current(), json({{"company", {{"name", ""}, {"phone", ""}, {"address", ""}}},
                               {"allow_negative_stock", false},
                               {"session_idle_minutes", 30},
                               {"session_absolute_hours", 12},
                               {"cost_basis", "INCLUSIVE"},
                               {"cost_basis_changed_at", ""}}));
}

TEST_F(SettingRoutes, AChangeMergesOnlyTheMembersSentAndAuditsEachChangedKey) {
    ASSERT_EQ(put(R"({"company":{"name":"岚跃商行","address":"长街 1 号"}})").status, 200);
    // Sends one company member and a fractional number. The name and address stored by the first
    // PUT must survive, and 45.9 is cut to 45, not rounded to 46.
    const auto reply = put(R"({"company":{"phone":"0571-1234"},"session_idle_minutes":45.9})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json body = reply.json();
    EXPECT_EQ(body["company"], json({{"name", "岚跃商行"}, {"phone", "0571-1234"}, {"address", "长街 1 号"}}));
    EXPECT_EQ(body["session_idle_minutes"], 45);
    EXPECT_EQ(body["session_absolute_hours"], 12);
    EXPECT_EQ(body, current());
    // Two rows from each PUT. The second request does not mention name, address or
    // session_absolute_hours, so they get no further row.
    EXPECT_EQ(audited_keys(), (std::vector<std::string>{"company_name", "company_address", "company_phone",
                                                        "session_idle_minutes"}));
    // The old value is logged as an empty string although no phone had been set before.
    EXPECT_EQ(mdb.query_text("SELECT actor || '|' || detail FROM audit_log WHERE entity_no = 'company_phone';"),
              R"(admin|{"from":"","to":"0571-1234"})");

    // Nothing new, an empty body or a body that is no object: the same answer and no writes.
    for (const char* same : {R"({"session_idle_minutes":45})", "", "{}", "[1,2]", "7"}) {
        // 45 is what 45.9 was stored as, so sending it again is no change. The other bodies carry
        // no members to merge.
        const auto again = put(same);
        EXPECT_EQ(again.status, 200) << same;
        EXPECT_EQ(again.json(), body) << same;
    }
    // Still the four rows from the two real changes, after five more accepted PUTs.
    EXPECT_EQ(audited_keys().size(), 4u);
}

TEST_F(SettingRoutes, ChangingTheCostBasisStampsTheMomentOnce) {
    const json first = put(R"({"cost_basis":"NET"})").json();
    EXPECT_EQ(first["cost_basis"], "NET");
    const std::string stamped = first["cost_basis_changed_at"];
    // The length of "YYYY-MM-DD HH:MM:SS".
    EXPECT_EQ(stamped.size(), 19u);
    // Moves the stored stamp far into the past. Without this, a second stamp made within the same
    // second would look the same as the first.
    exec("UPDATE app_setting SET value = '2020-01-01 00:00:00' WHERE key = 'cost_basis_changed_at';");
    // Sending NET again is no change of basis, so the stamp stays. The 1999 value sent by the
    // client is not taken over either.
    EXPECT_EQ(put(R"({"cost_basis":"NET","cost_basis_changed_at":"1999-01-01 00:00:00"})").json()["cost_basis_changed_at"],
              "2020-01-01 00:00:00");
}

TEST_F(SettingRoutes, ValuesOutsideTheirRangesAreRefusedWithTheRangeMessageAndChangeNothing) {
    const std::string idle = "400 INVALID_INPUT 会话空闲超时应在 1–1440 分钟之间";
    const std::string absolute = "400 INVALID_INPUT 会话绝对上限应在 1–720 小时之间";
    // Each body runs against the defaults of 30 minutes and 12 hours. 4294967308 is 2^32 + 12 and
    // -4294967266 is -2^32 + 30, so both would turn into valid values if cut to 32 bits. 0.5
    // becomes 0, below the minimum of 1. 720 minutes is in range but equals the 12 hours, and the
    // absolute limit must be greater than the idle one.
    const struct {
        const char* body;
        std::string error;
    } cases[] = {
        {R"({"session_idle_minutes":0})", idle},
        {R"({"session_idle_minutes":1441})", idle},
        {R"({"session_idle_minutes":4294967326})", idle},  // 2^32 + 30 must not wrap round to 30
        {R"({"session_idle_minutes":-4294967266})", idle},
        {R"({"session_idle_minutes":18446744073709551615})", idle},
        {R"({"session_idle_minutes":1e300})", idle},
        {R"({"session_idle_minutes":-1e300})", idle},
        {R"({"session_idle_minutes":0.5})", idle},
        {R"({"session_absolute_hours":4294967308})", absolute},
        {R"({"session_absolute_hours":721})", absolute},
        {R"({"session_idle_minutes":720})", "400 INVALID_INPUT 会话绝对上限必须大于空闲超时"},
        {R"({"cost_basis":"GROSS"})", "400 INVALID_INPUT 成本口径只支持 INCLUSIVE 或 NET"},
        {R"({"company":{"name":"01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890"}})",
         "400 INVALID_INPUT 公司名称不能超过 100 个字符"},
    };
    for (const auto& c : cases) EXPECT_EQ(put(c.body).error(), c.error) << c.body;
    // A refused body leaves no audit row, and the idle time below is still its default.
    EXPECT_TRUE(audited_keys().empty());
    EXPECT_EQ(current()["session_idle_minutes"], 30);
}

TEST_F(SettingRoutes, MembersOfAnotherTypeAreInternalErrors) {
    // Each value is valid JSON of the wrong type for its member: text or a boolean for a number, a
    // number for a boolean, text or null for an object. They answer 500, while the unparsable "{"
    // further down answers 400.
    for (const char* body : {R"({"session_idle_minutes":"45"})", R"({"company":"岚跃"})", R"({"company":null})",
                             R"({"allow_negative_stock":1})", R"({"cost_basis":null})",
                             R"({"session_idle_minutes":true})"}) {
        const auto reply = put(body);
        EXPECT_EQ(reply.status, 500) << body;
        // Checks the fixed prefix and leaves the error detail after it open.
        EXPECT_TRUE(reply.error().starts_with("500 INTERNAL 服务器内部错误: ")) << reply.body;
    }
    EXPECT_EQ(put("{").error(), "400 BAD_REQUEST 请求体不是合法 JSON");
    EXPECT_TRUE(audited_keys().empty());
}

TEST_F(SettingRoutes, ViewersReadOperatorsAlsoChange) {
    auto c = client();
    const auto viewer = session_of("reader", "viewer");
    // Reading works for the viewer, so the refusal that follows comes from the missing
    // setting.write permission and not from the session.
    EXPECT_EQ(c.send_as(viewer, "GET", "/api/settings").status, 200);
    EXPECT_EQ(c.send_as(viewer, "PUT", "/api/settings", R"({"allow_negative_stock":true})").error(),
              "403 FORBIDDEN 没有权限执行该操作: setting.write");
    const auto clerk = session_of("clerk", "operator");
    EXPECT_EQ(c.send_as(clerk, "PUT", "/api/settings", R"({"allow_negative_stock":true})").json()["allow_negative_stock"],
              true);
    // The audit row names the user of the session that made the change, here the operator and not
    // the administrator.
    EXPECT_EQ(mdb.query_text("SELECT actor FROM audit_log WHERE entity_no = 'allow_negative_stock';"), "clerk");
    // The cookie is valid and its user may change settings, but without the CSRF token the request
    // is refused, even with a body that changes nothing.
    EXPECT_EQ(c.send("PUT", "/api/settings", "{}", {{"Cookie", "sid=" + clerk.token}}).error(),
              "403 CSRF_INVALID 请求缺少有效的 CSRF 令牌");
}
