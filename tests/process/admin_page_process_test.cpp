// The administrator's pages beside another administrator's writes, in the real server
// process: user accounts and the settings send what their page showed as a base, so a page
// opened before another administrator's change keeps that change, and a field both changed
// is refused with nothing written; a print template that loses its default mark moves on
// to a new version, so an editor opened before cannot put the mark back.
#include "process/serving.h"

#include "support/served_http.h"

#include <string>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

class AdminPages : public ServedProcessTest {
protected:
    // The account as the user page lists it.
    json listed_user(std::int64_t id) {
        for (const auto& row : call("GET", "/api/users").json()) {
            if (row["id"] == id) return row;
        }
        ADD_FAILURE() << "user " << id;
        return json::object();
    }

    // A save of the user page: the account as its list showed it, `changes` over it, and
    // the listed account as the base.
    HttpReply save_user(const json& listed, const json& changes) {
        json body{{"username", listed["username"]},
                  {"display_name", listed["display_name"]},
                  {"role", listed["role"]},
                  {"active", listed["active"]}};
        json base = body;
        body.update(changes);
        body["base"] = base;
        return call("PUT", "/api/users/" + std::to_string(listed["id"].get<std::int64_t>()), body.dump());
    }

    // A save of the settings page: the settings as it showed them, `changes` over them,
    // and what it showed as the base.
    HttpReply save_settings(const json& shown, const json& changes) {
        json body = shown;
        body.erase("cost_basis_changed_at");
        body.merge_patch(changes);
        body["base"] = shown;
        return call("PUT", "/api/settings", body.dump());
    }

    json settings() { return call("GET", "/api/settings").json(); }

    // Signs in as `username` in network terms: the login route's answer.
    HttpReply login(const std::string& username, const std::string& password) {
        return HttpTestClient(link.port)
            .send("POST", "/api/login", json{{"username", username}, {"password", password}}.dump());
    }
};

}  // namespace

TEST_F(AdminPages, AStaleUserListNeitherReactivatesAnAccountNorRestoresItsRole) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const HttpReply created = call("POST", "/api/users",
                                   json{{"username", "u1"}, {"display_name", "收银一"}, {"role", "operator"},
                                        {"password", "password-1"}}
                                       .dump());
    ASSERT_EQ(created.status, 200) << created.body;
    const std::int64_t id = created.json()["id"].get<std::int64_t>();

    // B's list is opened; A lowers u1 to viewer and disables it.
    const json b_list = listed_user(id);
    ASSERT_EQ(save_user(listed_user(id), {{"role", "viewer"}}).status, 200);
    ASSERT_EQ(save_user(listed_user(id), {{"active", false}}).status, 200);

    // B edits the display name, then resets the password, both from the stale list.
    const HttpReply renamed = save_user(b_list, {{"display_name", "收银甲"}});
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    const HttpReply reset = save_user(b_list, {{"password", "password-2"}});
    ASSERT_EQ(reset.status, 200) << reset.body;
    json now = listed_user(id);
    EXPECT_EQ(now["role"], "viewer");
    EXPECT_EQ(now["active"], false);
    EXPECT_EQ(now["display_name"], "收银甲");
    EXPECT_EQ(login("u1", "password-2").error(), "401 INVALID_CREDENTIALS 用户名或口令错误");

    // B's 停用 on the stale list asks for what A already did: answered as saved, u1 stays
    // as A left it.
    const HttpReply disabled = save_user(b_list, {{"active", false}});
    EXPECT_EQ(disabled.status, 200) << disabled.body;
    now = listed_user(id);
    EXPECT_EQ(now["role"], "viewer");
    EXPECT_EQ(now["active"], false);

    // A role B chooses on the stale list clashes with A's: refused, nothing written (not
    // the user name B changed beside the role either).
    const std::string refusal = "409 VERSION_CONFLICT 「u1」在表单打开后已被修改，请重新打开该记录后再保存";
    EXPECT_EQ(save_user(b_list, {{"username", "u1x"}, {"role", "admin"}}).error(), refusal);
    EXPECT_EQ(listed_user(id), now);

    // A toggle from a list opened before another's rename changes the state alone.
    const json c_list = listed_user(id);
    ASSERT_EQ(save_user(listed_user(id), {{"username", "u1b"}}).status, 200);
    const HttpReply enabled = save_user(c_list, {{"active", true}});
    ASSERT_EQ(enabled.status, 200) << enabled.body;
    now = listed_user(id);
    EXPECT_EQ(now["username"], "u1b");
    EXPECT_EQ(now["active"], true);
    EXPECT_EQ(now["role"], "viewer");
}

TEST_F(AdminPages, AStaleSettingsPageKeepsAnotherAdministratorsSwitches) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const json b_page = settings();

    // A turns negative stock on, the cost basis to NET and the idle time-out up; B's page
    // changes the phone.
    const HttpReply switched = save_settings(settings(), {{"allow_negative_stock", true}, {"cost_basis", "NET"},
                                                          {"session_idle_minutes", 90}});
    ASSERT_EQ(switched.status, 200) << switched.body;
    const std::string switched_at = switched.json()["cost_basis_changed_at"];
    const HttpReply phoned = save_settings(b_page, {{"company", {{"phone", "0571-1234"}}}});
    ASSERT_EQ(phoned.status, 200) << phoned.body;
    json now = settings();
    EXPECT_EQ(now["allow_negative_stock"], true);
    EXPECT_EQ(now["cost_basis"], "NET");
    EXPECT_EQ(now["cost_basis_changed_at"], switched_at);
    EXPECT_EQ(now["session_idle_minutes"], 90);
    EXPECT_EQ(now["company"]["phone"], "0571-1234");

    // B's page changes the address and the idle time-out A changed: refused, nothing written.
    EXPECT_EQ(save_settings(b_page, {{"company", {{"address", "长街 1 号"}}}, {"session_idle_minutes", 60}}).error(),
              "409 VERSION_CONFLICT 系统参数「会话空闲超时」在页面打开后已被修改，页面已显示现在的值，请核对后再保存");
    EXPECT_EQ(settings(), now);

    // The checks hold for the settings as they will be stored: B's page, which shows an idle
    // time-out of 30 minutes, lowers the absolute limit below A's 90.
    EXPECT_EQ(save_settings(b_page, {{"session_absolute_hours", 1}}).error(),
              "400 INVALID_INPUT 会话绝对上限必须大于空闲超时");
    EXPECT_EQ(settings(), now);
    const HttpReply lowered = save_settings(b_page, {{"session_absolute_hours", 2}});
    ASSERT_EQ(lowered.status, 200) << lowered.body;
    EXPECT_EQ(lowered.json()["session_idle_minutes"], 90);
    EXPECT_EQ(lowered.json()["session_absolute_hours"], 2);
}

TEST_F(AdminPages, ABaseOfTheWrongShapeIsRefusedAndChangesNothing) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const json before_settings = settings();
    const json before_admin = listed_user(1);
    const struct {
        const char* path;
        json body;
        const char* error;
    } cases[] = {
        {"/api/settings", {{"allow_negative_stock", true}, {"base", "x"}}, "400 INVALID_INPUT 表单原值（base）应为对象"},
        {"/api/settings", {{"allow_negative_stock", true}, {"base", {{"allow_negative_stock", "no"}}}},
         "400 INVALID_INPUT 表单原值（base）中的 allow_negative_stock 类型不正确"},
        {"/api/settings", {{"company", {{"name", "岚跃"}}}, {"base", {{"company", "岚跃"}}}},
         "400 INVALID_INPUT 表单原值（base）中的 company 类型不正确"},
        {"/api/users/1", {{"username", "admin"}, {"role", "admin"}, {"display_name", "老板"}, {"base", {{"active", 1}}}},
         "400 INVALID_INPUT 表单原值（base）中的 active 类型不正确"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call("PUT", c.path, c.body.dump()).error(), c.error) << c.body;
    }
    EXPECT_EQ(settings(), before_settings);
    EXPECT_EQ(listed_user(1), before_admin);
}

TEST_F(AdminPages, AnEditorOpenedOnTheFormerDefaultTemplateCannotTakeTheMarkBack) {
    ASSERT_NO_FATAL_FAILURE(serve());
    const json columns = json::array({{{"column_key", "item_name"}}});
    const auto make = [&](const char* code, bool is_default) {
        const HttpReply made = call("POST", "/api/print-templates",
                                    json{{"code", code},
                                         {"name", code},
                                         {"target_type", "DOC"},
                                         {"target_key", "SAL_OUT"},
                                         {"is_default", is_default},
                                         {"columns", columns}}
                                        .dump());
        EXPECT_EQ(made.status, 200) << made.body;
        return made.json();
    };
    const json t1 = make("T1", true);
    const json t2 = make("T2", false);

    // B opens T1 while it is the default; A makes T2 the default; B saves a new header.
    json b_edit = call("GET", "/api/print-templates/" + std::to_string(t1["id"].get<std::int64_t>())).json();
    ASSERT_EQ(call("POST", "/api/print-templates/" + std::to_string(t2["id"].get<std::int64_t>()) + "/default").status,
              200);
    b_edit["header_text"] = "销售出库单";
    EXPECT_EQ(call("PUT", "/api/print-templates/" + std::to_string(t1["id"].get<std::int64_t>()), b_edit.dump()).error(),
              "409 VERSION_CONFLICT 模板已被其他人修改，请刷新后重试");

    const json listed = call("GET", "/api/print-templates?target_type=DOC&target_key=SAL_OUT").json();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["code"], "T2");
    EXPECT_EQ(listed[0]["is_default"], true);
    EXPECT_EQ(listed[1]["is_default"], false);
    EXPECT_EQ(listed[1]["header_text"], "");
    EXPECT_EQ(listed[1]["version"], b_edit["version"].get<std::int64_t>() + 1);
}
