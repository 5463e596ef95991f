// The print routes through the real server on a loopback port: the target list, the
// template routes with their permissions and refusals, and the render endpoint printing
// documents with built-in and stored templates.
#include "support/document_seed.h"
#include "support/server_fixture.h"

#include "core/settings.h"
#include "print/print_targets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

// Drives the print API over HTTP against a seeded database and compares the JSON replies, and in
// places the stored rows, with exact values. SetUp plants the data and a role, starts the server
// and opens the admin session that the request helpers use. A typical test saves a sales draft,
// posts templates made by changing members of one valid body, and renders the document by the id
// that the save returned. The layout part of a print model is folded into one string, so that a
// single comparison covers paper, table width, scaling, font and warning.
class PrintRoutes : public ServerFixture {
protected:
    // The rows go straight into the database before the server starts and the admin session opens.
    // The role has to be there before a test asks for a clerk session, and giving it a further
    // permission such as finance.read would undo the refusals that the clerk checks expect.
    void SetUp() override {
        seed_document_world(db());
        // A clerk may read documents and stock but not finance.
        exec(R"(INSERT INTO app_role (id, code, name, is_builtin, created_at, updated_at)
VALUES (4, 'clerk', '库管', 0, '2025-01-01 08:00:00', '2025-01-01 08:00:00');
INSERT INTO app_role_permission (role_id, permission) VALUES (4, 'document.read'), (4, 'stock.read');)");
        start_server("local");
        admin = admin_session();
    }

    // A valid body that a test breaks or extends member by member. The braces around the column
    // matter: the innermost pair is a name and value, the next level makes an object of it, and
    // the outer one makes the array. Page size, margin and font are left out, so templates built
    // from this body print on the server's defaults.
    static json template_body(const std::string& code) {
        return {{"code", code},
                {"name", "出库模板"},
                {"target_type", "DOC"},
                {"target_key", "SAL_OUT"},
                {"columns", {{{"column_key", "qty"}}}}};
    }
    // The catalogue's document columns with their default widths, as a template's columns.
    static json builtin_columns() {
        json columns = json::array();
        // The result is dereferenced at once, so SAL_OUT has to remain a target of the catalogue.
        // Copying the widths from there gives these templates the same 210 mm table as the
        // built-in one, which the layout figures rely on.
        for (const PrintColumnDef& c : find_print_target("DOC", "SAL_OUT")->columns) {
            columns.push_back({{"column_key", c.key}, {"width_mm", c.width_mm}, {"align", c.align}});
        }
        return columns;
    }
    HttpReply post_template(const json& body) { return as_admin("POST", "/api/print-templates", body.dump()); }
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. A reply without an id yields 0, so a failed create shows here first and again
    // where the id is used.
    std::int64_t created_id(const json& body) {
        const HttpReply reply = post_template(body);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }
    // Takes any document type, and returns 0 when the reply holds no id, just as created_id does.
    std::int64_t saved_document(const json& body) {
        const HttpReply reply = as_admin("POST", "/api/documents", body.dump());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json().value("id", std::int64_t{0});
    }
    // A sales issue draft of 2.5 m of item B at 19.99 taxed at 13 %.
    std::int64_t sales_draft() {
        // The partner is free text rather than a partner_id, and the document stays a draft, so
        // the renders of it also show that a document need not be approved to be printed.
        return saved_document({{"doc_type", "SAL_OUT"},
                               {"warehouse_id", 1},
                               {"doc_date", "2025-03-05"},
                               {"partner", "散客"},
                               {"save_as_draft", true},
                               {"lines", {{{"item_id", 2}, {"qty", "2.5"}, {"price_cents", 1999}, {"tax_rate_bp", 1300}}}}});
    }
    HttpReply render(const std::string& query) { return as_admin("GET", "/api/print/render?" + query); }
    // Ends with the document id, so a test can append further parameters, or stray characters to
    // the id itself.
    static std::string sal_out(std::int64_t doc_id) {
        return "target_type=DOC&target_key=SAL_OUT&doc_id=" + std::to_string(doc_id);
    }
};

// The layout figures of a print model: width, height, printable, table, scale, font, hint, warning.
std::string layout_of(const json& model) {
    // The word landscape appears when it is suggested, and the warning code comes last, so a
    // layout without a warning ends in "warn " with a trailing space. The font goes through dump,
    // which spells a floating-point 10 as "10.0" and 8.8 as "8.8".
    const json& l = model["layout"];
    return std::to_string(l["width_mm"].get<int>()) + "x" + std::to_string(l["height_mm"].get<int>()) + " printable " +
           std::to_string(l["printable_width_mm"].get<int>()) + " table " + std::to_string(l["table_width_mm"].get<int>()) +
           " overflow " + std::to_string(l["overflow_mm"].get<int>()) + " scale " +
           std::to_string(l["scale_percent"].get<int>()) + " font " + l["effective_font_pt"].dump() +
           (l["suggest_landscape"].get<bool>() ? " landscape" : "") + " warn " + l["warn"].get<std::string>();
}

}  // namespace

TEST_F(PrintRoutes, TargetListCarriesEveryTargetWithItsColumnsAndBuiltInTemplate) {
    const HttpReply reply = as_admin("GET", "/api/print/targets");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json targets = reply.json();
    // The counts of 25 targets and 245 columns are exact, so adding or removing a target or a
    // column in the catalogue means changing them here too.
    ASSERT_EQ(targets.size(), 25u);
    std::size_t columns = 0;
    for (const json& t : targets) {
        columns += t["columns"].size();
        // Id 0 and version 0 mark a template that is not a stored row; stored ones start at
        // version 1. The built-in template shows as many columns as its target offers.
        EXPECT_EQ(t["builtin"]["id"], 0);
        EXPECT_EQ(t["builtin"]["version"], 0);
        EXPECT_EQ(t["builtin"]["columns"].size(), t["columns"].size());
    }
    EXPECT_EQ(columns, 245u);
    EXPECT_EQ(targets.back()["key"], "fund-ledger");
    // The order of the list is part of the contract: the sales issue comes first and the fund
    // ledger last.
    const json& sal_out = targets.front();
    EXPECT_EQ(sal_out["type"], "DOC");
    EXPECT_EQ(sal_out["key"], "SAL_OUT");
    EXPECT_EQ(sal_out["columns"][0],
              json({{"key", "line_no"}, {"label", "序号"}, {"type", "INTEGER"}, {"align", "LEFT"}, {"width_mm", 10}}));
    const json& builtin = sal_out["builtin"];
    EXPECT_EQ(builtin["code"], "builtin:DOC/SAL_OUT");
    EXPECT_EQ(builtin["name"], "销售出库单（内置默认）");
    EXPECT_EQ(builtin["page_size"], "A4");
    EXPECT_EQ(builtin["margin_mm"], 12);
    EXPECT_EQ(builtin["font_size_pt"], 10);
    // The first ten targets share one set of columns. Index 0 is the sales issue they are compared
    // with, so the loop starts at 1.
    for (std::size_t i = 1; i < 10; ++i) EXPECT_EQ(targets[i]["columns"], sal_out["columns"]) << i;
}

TEST_F(PrintRoutes, CreateRefusesABrokenTemplateWithItsMessage) {
    // An empty body is treated as a body without members: it gets as far as the target check,
    // where type and key are both empty and just the slash is left in the message. Text that is
    // not JSON fails earlier, with another code.
    EXPECT_EQ(as_admin("POST", "/api/print-templates", "").error(), "400 INVALID_INPUT 未知的打印目标：/");
    EXPECT_EQ(as_admin("POST", "/api/print-templates", "{").error(), "400 BAD_REQUEST 请求体不是合法 JSON");
    struct Case {
        const char* key;
        json value;
        const char* message;
    };
    // The value 4294967308 is 2^32 + 12. Cut down to 32 bits it would become 12, a legal margin
    // and a legal column width, so these cases fail if the range is checked after narrowing. 1e20
    // does not fit in 64 bits either and gets the out-of-range message that names the member. The
    // lower-case "a4" shows that paper names are matched by case.
    const Case cases[] = {
        {"page_size", "a4", "纸张只能是 A4、A5 或自定义"},
        {"margin_mm", 51, "页边距需在 0-50mm 之间"},
        {"margin_mm", 4294967308LL, "页边距需在 0-50mm 之间"},
        {"font_size_pt", 25, "字号需在 6-24pt 之间"},
        {"columns", json::array(), "模板至少需要配置一列"},
        {"columns", {{{"column_key", "qty"}}, {{"column_key", "qty"}}}, "列重复：qty"},
        {"columns", {{{"column_key", "foo"}}}, "打印目标不包含列：foo"},
        {"columns", {{{"column_key", "qty"}, {"width_mm", 4294967308LL}}}, "列宽需在 0-500mm 之间"},
        {"margin_mm", 1e20, "数值超出范围: margin_mm"},
    };
    // Each round starts from a fresh valid body, so the one replaced member is what gets refused.
    // The code T1 can be used again and again because a refused template is not stored.
    for (const Case& c : cases) {
        json body = template_body("T1");
        body[c.key] = c.value;
        EXPECT_EQ(post_template(body).error(), std::string("400 INVALID_INPUT ") + c.message) << c.key << c.value;
    }
    // The width alone is given; custom paper needs the height as well.
    json custom = template_body("T1");
    custom["page_size"] = "CUSTOM";
    custom["paper_width_mm"] = 210;
    EXPECT_EQ(post_template(custom).error(), "400 INVALID_INPUT 自定义纸张必须填写宽高");

    // The limit counts characters, not bytes: "中" takes three bytes in UTF-8, so 501 of them make
    // 1503 bytes. Cutting the bytes of one character leaves 500 characters in 1500 bytes, which is
    // accepted.
    std::string header;
    for (int i = 0; i < 501; ++i) header += "中";
    json long_header = template_body("T1");
    long_header["header_text"] = header;
    EXPECT_EQ(post_template(long_header).error(), "400 INVALID_INPUT 页眉页脚不能超过 500 个字符");
    header.resize(header.size() - std::string("中").size());
    long_header["header_text"] = header;
    EXPECT_EQ(post_template(long_header).status, 200);

    // A member of the wrong JSON type is not a validation message.
    json typed = template_body("T2");
    typed["show_page_no"] = 1;
    const HttpReply wrong_type = post_template(typed);
    EXPECT_EQ(wrong_type.status, 500);
    EXPECT_EQ(wrong_type.json()["code"], "INTERNAL");
    // The one row is the template with the 500-character header. None of the refused bodies, the
    // wrongly typed one included, left a row behind.
    EXPECT_EQ(mdb.query_int("SELECT COUNT(*) FROM print_template"), 1);
}

TEST_F(PrintRoutes, TemplatesAreCreatedChangedMadeDefaultAndDeleted) {
    json body = template_body("T1");
    // The positions 5 and 2 contradict the order of the list. The reply keeps the list order and
    // numbers the columns 1 and 2, so the sent positions do not sort. A missing align comes back
    // as LEFT for item_name, and an empty one as RIGHT for qty.
    body["columns"] = {{{"column_key", "item_name"}, {"position", 5}}, {{"column_key", "qty"}, {"position", 2}, {"align", ""}}};
    const HttpReply created = post_template(body);
    ASSERT_EQ(created.status, 200) << created.body;
    const json t1 = created.json();
    EXPECT_EQ(t1["version"], 1);
    EXPECT_EQ(t1["columns"][0]["column_key"], "item_name");
    EXPECT_EQ(t1["columns"][0]["position"], 1);
    EXPECT_EQ(t1["columns"][0]["align"], "LEFT");
    EXPECT_EQ(t1["columns"][1]["position"], 2);
    EXPECT_EQ(t1["columns"][1]["align"], "RIGHT");
    const std::string path = "/api/print-templates/" + std::to_string(t1["id"].get<std::int64_t>());
    // Reading the template back has to give the same JSON as creating it did, member for member.
    EXPECT_EQ(as_admin("GET", path).json(), t1);

    // T2 holds the default mark first, so that marking T1 has to take it away. Both templates then
    // go from version 1 to 2. The body sent with the request has no effect.
    json def = template_body("T2");
    def["is_default"] = true;
    const std::int64_t t2 = created_id(def);
    const HttpReply made_default = as_admin("POST", path + "/default", "{\"ignored\":1}");
    ASSERT_EQ(made_default.status, 200) << made_default.body;
    EXPECT_EQ(made_default.json()["is_default"], true);
    EXPECT_EQ(made_default.json()["version"], 2);
    const json t2_now = as_admin("GET", "/api/print-templates/" + std::to_string(t2)).json();
    EXPECT_EQ(t2_now["is_default"], false);
    EXPECT_EQ(t2_now["version"], 2);  // losing the mark is a change of its own

    const json listed = as_admin("GET", "/api/print-templates?target_type=DOC").json();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0]["code"], "T1");  // the default first

    json change = template_body("T1");
    change["name"] = "改名";
    // Version 1 was right when T1 was created, but becoming the default raised it to 2, so an
    // editor still holding the first copy is turned away. Sending 2 succeeds and moves the
    // template to 3.
    change["version"] = 1;
    EXPECT_EQ(as_admin("PUT", path, change.dump()).error(), "409 VERSION_CONFLICT 模板已被其他人修改，请刷新后重试");
    change["version"] = 2;
    const HttpReply updated = as_admin("PUT", path, change.dump());
    ASSERT_EQ(updated.status, 200) << updated.body;
    EXPECT_EQ(updated.json()["name"], "改名");
    EXPECT_EQ(updated.json()["version"], 3);

    EXPECT_EQ(as_admin("DELETE", path).json(), json({{"ok", true}}));
    // Deleting twice is an error, with a message that differs from the one the other routes give
    // for a deleted template.
    EXPECT_EQ(as_admin("DELETE", path).error(), "404 NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(as_admin("GET", path).error(), "404 NOT_FOUND 打印模板不存在或已删除");
    EXPECT_EQ(as_admin("POST", path + "/default").error(), "404 NOT_FOUND 打印模板不存在或已删除");
    // The change still carries version 2, which the update had already outdated. The answer is 404
    // and not a version conflict, so existence is decided first.
    EXPECT_EQ(as_admin("PUT", path, change.dump()).error(), "404 NOT_FOUND 打印模板不存在或已删除");
    // Deleting marks the row instead of removing it, and its code stays taken. The two messages
    // tell a code held by a deleted template from one held by a live template.
    EXPECT_EQ(post_template(template_body("T1")).error(), "409 DUPLICATE_CODE 编码已被已删除的模板占用：T1");
    EXPECT_EQ(post_template(template_body("T2")).error(), "409 DUPLICATE_CODE 模板编码已存在：T2");
}

TEST_F(PrintRoutes, AViewerReadsTargetsAndTemplatesButChangesNothing) {
    // The admin creates the template, so that the viewer has something to read and a real path to
    // be refused on.
    const std::int64_t id = created_id(template_body("T1"));
    const std::string path = "/api/print-templates/" + std::to_string(id);
    const SessionCookie viewer = session_of("viewer1", "viewer");
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/print/targets").status, 200);
    EXPECT_EQ(client().send_as(viewer, "GET", "/api/print-templates").json().size(), 1u);
    EXPECT_EQ(client().send_as(viewer, "GET", path).status, 200);
    const std::string refused = "403 FORBIDDEN 没有权限执行该操作: print.template.write";
    // The bodies sent are valid, so the missing permission is the reason for each refusal.
    EXPECT_EQ(client().send_as(viewer, "POST", "/api/print-templates", template_body("T2").dump()).error(), refused);
    EXPECT_EQ(client().send_as(viewer, "PUT", path, template_body("T1").dump()).error(), refused);
    EXPECT_EQ(client().send_as(viewer, "DELETE", path).error(), refused);
    EXPECT_EQ(client().send_as(viewer, "POST", path + "/default").error(), refused);
    // Looks past the replies at the table: T1 still has version 1 and is neither deleted nor
    // default, and there is no T2.
    EXPECT_EQ(sql_rows(db(), "SELECT code, version, is_deleted, is_default FROM print_template"),
              std::vector<std::string>{"T1|1|0|0"});
}

TEST_F(PrintRoutes, RenderPrintsADocumentWithTheBuiltInTemplate) {
    const std::int64_t doc = sales_draft();
    const std::string doc_no = as_admin("GET", "/api/documents/" + std::to_string(doc)).json()["doc_no"];
    const HttpReply reply = render(sal_out(doc));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json model = reply.json();
    EXPECT_EQ(model["target"], json({{"type", "DOC"}, {"key", "SAL_OUT"}, {"name", "销售出库单"}}));
    EXPECT_EQ(model["template_source"], "BUILTIN");
    EXPECT_EQ(model["template"]["id"], 0);
    EXPECT_EQ(model["title"], "销售出库单");
    // The subtitle leaves out the partner, which appears among the header fields further down.
    EXPECT_EQ(model["subtitle"], "单号 " + doc_no + "；日期 2025-03-05；仓库 主仓库；状态 草稿");
    // The print time comes from the clock, so its length is what can be checked: "2025-01-01
    // 08:00:00" has 19 characters.
    EXPECT_EQ(model["printed_at"].get<std::string>().size(), 19u);
    // The template brings no header text and this test sets no company name to fall back on, so
    // the header is empty.
    EXPECT_EQ(model["header_text"], "");
    EXPECT_EQ(model["footer_text"], "");

    ASSERT_EQ(model["rows"].size(), 1u);
    const json& row = model["rows"][0];
    // The row holds 13 fields while the template prints 11 columns: rows are not cut down to the
    // columns shown.
    EXPECT_EQ(row.size(), 13u);
    EXPECT_EQ(row["line_no"], 1);
    EXPECT_EQ(row["item_code"], "B001");
    EXPECT_EQ(row["unit"], "米");
    EXPECT_EQ(row["qty"], "2.5");
    EXPECT_EQ(row["price_cents"], 1999);
    // 2.5 × 1999 is 4997.5 cents, which rounds up to 4998. The quantity travels as text and money
    // as whole cents.
    EXPECT_EQ(row["amount_cents"], 4998);
    EXPECT_EQ(row["tax_rate_text"], "13%");
    EXPECT_EQ(row["price_includes_tax"], "否");
    // Ties the three amounts together rather than fixing each one: the total with tax has to be
    // exactly net plus tax, with no cent lost to rounding.
    EXPECT_EQ(row["with_tax_cents"], row["net_cents"].get<std::int64_t>() + row["tax_cents"].get<std::int64_t>());

    std::vector<std::string> labels;
    for (const json& f : model["header_fields"]) labels.push_back(f["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{"单号", "日期", "仓库", "往来单位", "状态"}));
    EXPECT_EQ(model["header_fields"][2]["value"], "主仓库");
    EXPECT_EQ(model["header_fields"][3]["value"], "散客");
    EXPECT_EQ(model["header_fields"][4]["value"], "草稿");
    EXPECT_EQ(model["totals"].size(), 9u);
    EXPECT_EQ(model["totals"]["total_qty"], "2.5");
    // The text form of a total is an amount with a decimal point, unlike the whole cents in the
    // rows.
    EXPECT_EQ(model["totals"]["total_with_tax_text"].get<std::string>().find('.') != std::string::npos, true);

    ASSERT_EQ(model["columns"].size(), 11u);
    EXPECT_EQ(model["columns"][5], json({{"key", "qty"}, {"label", "数量"}, {"type", "INTEGER"}, {"align", "RIGHT"},
                                         {"width_mm", 14}, {"font_size_pt", 0}, {"bold", false}}));
    // A4 is 210 mm wide; less two margins of 12 mm that leaves 186. The 210 mm table is 24 mm too
    // wide, and 186 / 210 is 0.8857, cut to 88 %. Ten points at 88 % are 8.8, above the 7 pt
    // limit, so there is no warning. Turned sideways the paper offers 297 - 24 = 273 mm, enough
    // for the table, in line with the landscape hint.
    EXPECT_EQ(layout_of(model), "210x297 printable 186 table 210 overflow 24 scale 88 font 8.8 landscape warn ");
    EXPECT_EQ(model["layout"]["page_size"], "A4");
    EXPECT_EQ(model["layout"]["margin_mm"], 12);
    EXPECT_EQ(model["layout"]["warn_text"], "");
}

TEST_F(PrintRoutes, RenderUsesTheDefaultOrTheChosenTemplateOfTheTarget) {
    const std::int64_t doc = sales_draft();
    json a5 = template_body("A5");
    a5["page_size"] = "A5";
    a5["is_default"] = true;
    a5["columns"] = builtin_columns();
    const std::int64_t a5_id = created_id(a5);
    json original = template_body("ORIG");
    original["scale_mode"] = "ORIGINAL";
    original["columns"] = builtin_columns();
    const std::int64_t original_id = created_id(original);
    json continuous = template_body("ROLL");
    continuous["page_size"] = "CUSTOM";
    continuous["paper_width_mm"] = 80;
    continuous["paper_height_mm"] = 200;
    // Without margins the whole 80 mm can be printed on. The two columns below need 60 + 40 = 100
    // mm, so the table is 20 mm too wide.
    continuous["margin_mm"] = 0;
    continuous["paper_kind"] = "CONTINUOUS";
    continuous["columns"] = {{{"column_key", "item_name"}, {"width_mm", 60}}, {{"column_key", "qty"}, {"width_mm", 40}}};
    const std::int64_t continuous_id = created_id(continuous);
    json other = template_body("PUR");
    // This template belongs to another target, so asking for it on a sales issue has to fall back
    // to the default instead of using it.
    other["target_key"] = "PUR_IN";
    const std::int64_t other_id = created_id(other);

    struct Case {
        std::string template_id;  // "" none
        const char* source;
        std::int64_t template_row;
        const char* layout;
        const char* warn_text;
    };
    // The source says DEFAULT even when the default template is asked for by its id. An id with a
    // trailing "x" is read up to its last digit. On A5, 148 - 24 = 124 mm and 124 / 210 gives 59
    // %, so 10 pt shrinks to 5.9 and falls below 7 pt. Sideways A5 offers 186 mm, still too narrow
    // for 210, and no landscape is suggested. Original size and continuous paper stay at 100 % and
    // report the overflow instead.
    const Case cases[] = {
        {"", "DEFAULT", a5_id, "148x210 printable 124 table 210 overflow 86 scale 59 font 5.9 warn font_too_small",
         "按纸宽缩放后字号约 5.900000pt，低于 7pt 不易阅读，建议改横向或精简列"},
        {std::to_string(a5_id), "DEFAULT", a5_id,
         "148x210 printable 124 table 210 overflow 86 scale 59 font 5.9 warn font_too_small",
         "按纸宽缩放后字号约 5.900000pt，低于 7pt 不易阅读，建议改横向或精简列"},
        {std::to_string(original_id) + "x", "EXPLICIT", original_id,
         "210x297 printable 186 table 210 overflow 24 scale 100 font 10.0 landscape warn original_overflow",
         "原始尺寸超出可打印宽度 24mm，请改横向或精简列，否则内容会被裁切"},
        {std::to_string(continuous_id), "EXPLICIT", continuous_id,
         "80x200 printable 80 table 100 overflow 20 scale 100 font 10.0 landscape warn continuous_overflow",
         "连续纸固定原始尺寸与套打位置，超出可打印宽度 20mm，请调整纸宽或精简列；不会自动缩放"},
        {std::to_string(other_id), "DEFAULT", a5_id,
         "148x210 printable 124 table 210 overflow 86 scale 59 font 5.9 warn font_too_small",
         "按纸宽缩放后字号约 5.900000pt，低于 7pt 不易阅读，建议改横向或精简列"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.template_id);
        // An empty id in the table means that the parameter is left out altogether; sending it
        // with an empty value is an error of its own.
        const std::string query = sal_out(doc) + (c.template_id.empty() ? "" : "&template_id=" + c.template_id);
        const HttpReply reply = render(query);
        ASSERT_EQ(reply.status, 200) << reply.body;
        const json model = reply.json();
        EXPECT_EQ(model["template_source"], c.source);
        EXPECT_EQ(model["template"]["id"], c.template_row);
        EXPECT_EQ(layout_of(model), c.layout);
        EXPECT_EQ(model["layout"]["warn_text"], c.warn_text);
    }
    // The continuous template prints its two columns in its order.
    const json model = render(sal_out(doc) + "&template_id=" + std::to_string(continuous_id)).json();
    ASSERT_EQ(model["columns"].size(), 2u);
    EXPECT_EQ(model["columns"][0]["key"], "item_name");
    EXPECT_EQ(model["columns"][0]["width_mm"], 60);
}

TEST_F(PrintRoutes, HeaderAndFooterFillPlaceholdersAndFallBackToTheCompanyName) {
    // Loading first and changing one member keeps the other settings as they were. The server is
    // already running, so the renders also show that the new name takes effect without a restart.
    SystemSettings settings = services.settings.load();
    settings.company_name = "测试公司";
    services.settings.update(settings);
    const std::int64_t doc = sales_draft();

    json with_header = template_body("H1");
    with_header["header_text"] = "{company_name} {title} {x}";
    with_header["footer_text"] = "{doc_date}/{partner}/{warehouse}";
    const std::int64_t header_id = created_id(with_header);
    const json filled = render(sal_out(doc) + "&template_id=" + std::to_string(header_id)).json();
    // A placeholder the server does not know, here {x}, stays in the text as written.
    EXPECT_EQ(filled["header_text"], "测试公司 销售出库单 {x}");
    EXPECT_EQ(filled["footer_text"], "2025-03-05/散客/主仓库");

    // The template above is not a default, so this print uses the built-in one. Its header falls
    // back to the company name, while the footer stays empty.
    const json plain = render(sal_out(doc)).json();
    EXPECT_EQ(plain["header_text"], "测试公司");
    EXPECT_EQ(plain["footer_text"], "");
}

TEST_F(PrintRoutes, RenderRefusesWhatItCannotPrint) {
    const std::int64_t doc = sales_draft();
    // A document that exists but has another type, for the mismatch between document and target.
    const std::int64_t receipt = saved_document(
        {{"doc_type", "PUR_IN"}, {"warehouse_id", 1}, {"doc_date", "2025-03-05"}, {"partner_id", 1},
         {"save_as_draft", true}, {"lines", {{{"item_id", 1}, {"qty", "1"}, {"price_cents", 100}}}}});
    const std::string sal = "target_type=DOC&target_key=SAL_OUT";
    struct Case {
        std::string query;
        std::string error;
    };
    // Type and key are looked up as a pair, so a valid key under the other type is unknown. A
    // missing, zero or negative doc_id asks for a document, while an empty or non-numeric one is a
    // bad number. The long row of nines does not fit in 64 bits and counts as a bad number too,
    // not as an id that is not found.
    const Case cases[] = {
        {"", "400 INVALID_INPUT 未知的打印目标：/"},
        {"target_type=REPORT&target_key=SAL_OUT", "400 INVALID_INPUT 未知的打印目标：REPORT/SAL_OUT"},
        {"target_type=DOC&target_key=stock-balance", "400 INVALID_INPUT 未知的打印目标：DOC/stock-balance"},
        {sal + "&doc_id=" + std::to_string(doc) + "&template_id=abc", "400 INVALID_INPUT 参数不是合法数字：template_id"},
        {sal + "&doc_id=" + std::to_string(doc) + "&template_id=", "400 INVALID_INPUT 参数不是合法数字：template_id"},
        {sal + "&doc_id=" + std::to_string(doc) + "&template_id=99999999999999999999",
         "400 INVALID_INPUT 参数不是合法数字：template_id"},
        {sal, "400 INVALID_INPUT 请指定单据"},
        {sal + "&doc_id=0", "400 INVALID_INPUT 请指定单据"},
        {sal + "&doc_id=-3", "400 INVALID_INPUT 请指定单据"},
        {sal + "&doc_id=abc", "400 INVALID_INPUT 参数不是合法数字：doc_id"},
        {sal + "&doc_id=", "400 INVALID_INPUT 参数不是合法数字：doc_id"},
        {sal + "&doc_id=999", "404 NOT_FOUND 单据不存在"},
        {sal + "&doc_id=" + std::to_string(receipt), "400 INVALID_INPUT 单据类型与打印目标不一致：PUR_IN / SAL_OUT"},
    };
    for (const Case& c : cases) EXPECT_EQ(render(c.query).error(), c.error) << c.query;

    // Digits followed by letters are read as the leading number, so this still prints the sales
    // draft, whereas "abc" alone was refused above.
    const HttpReply lenient = render(sal + "&doc_id=" + std::to_string(doc) + "abc");
    ASSERT_EQ(lenient.status, 200) << lenient.body;
    EXPECT_EQ(lenient.json()["rows"][0]["item_code"], "B001");

    // The permission follows the target, and the target is checked first.
    const SessionCookie clerk = session_of("clerk1", "clerk");
    auto as_clerk = [&](const std::string& query) {
        return client().send_as(clerk, "GET", "/api/print/render?" + query);
    };
    EXPECT_EQ(as_clerk("target_type=REPORT&target_key=sales-profit").error(),
              "403 FORBIDDEN 没有权限查看该数据: finance.read");
    // The bad template_id does not change the answer: the permission is checked before that number
    // is read.
    EXPECT_EQ(as_clerk("target_type=REPORT&target_key=sales-profit&template_id=abc").error(),
              "403 FORBIDDEN 没有权限查看该数据: finance.read");
    EXPECT_EQ(as_clerk("target_type=REPORT&target_key=stock-balance").status, 200);
    // An unknown target answers 400 for the clerk as well, since no permission can be chosen
    // before the target is known.
    EXPECT_EQ(as_clerk("target_type=REPORT&target_key=nope").error(), "400 INVALID_INPUT 未知的打印目标：REPORT/nope");
    EXPECT_EQ(as_clerk(sal_out(doc)).status, 200);
}

TEST_F(PrintRoutes, ACostAdjustmentPrintsEachLinesWarehouse) {
    // The header names no warehouse (0) and each line brings its own, in the opposite order to the
    // items, so a row that took the wrong warehouse would show.
    const std::int64_t doc = saved_document({{"doc_type", "CST_ADJ"},
                                             {"warehouse_id", 0},
                                             {"doc_date", "2025-03-05"},
                                             {"save_as_draft", true},
                                             {"lines",
                                              {{{"item_id", 1}, {"warehouse_id", 2}, {"adjust_cents", 500}, {"adjust_reason", "差异"}},
                                               {{"item_id", 2}, {"warehouse_id", 1}, {"adjust_cents", -200}, {"adjust_reason", "盘点"}}}}});
    json footer = template_body("CA");
    footer["target_key"] = "CST_ADJ";
    footer["columns"] = {{{"column_key", "warehouse"}}};
    footer["footer_text"] = "[{warehouse}]";
    // Being the default, this template is used by the render below without a template_id, and the
    // id returned by the create is not needed.
    footer["is_default"] = true;
    created_id(footer);
    exec("UPDATE item SET is_deleted = 1 WHERE id = 2;");  // deleted after the document was saved

    const HttpReply reply = render("target_type=DOC&target_key=CST_ADJ&doc_id=" + std::to_string(doc));
    ASSERT_EQ(reply.status, 200) << reply.body;
    const json model = reply.json();
    // The subtitle begins with the generated document number, so the fixed part is searched for
    // instead of comparing the whole text.
    EXPECT_NE(model["subtitle"].get<std::string>().find("；仓库 按明细行；状态 草稿"), std::string::npos);
    EXPECT_EQ(model["header_fields"][2], json({{"label", "仓库"}, {"value", "按明细行"}}));
    // The placeholder is the header warehouse's name, never "按明细行".
    const std::string header_warehouse = mdb.query_text(
        "SELECT COALESCE((SELECT name FROM warehouse WHERE id = h.warehouse_id AND is_deleted = 0), '') "
        "FROM doc_header h WHERE h.id = " + std::to_string(doc));
    // The expected name is read from the stored header. If its warehouse id matches no live
    // warehouse, COALESCE gives empty text and the footer has to be "[]".
    EXPECT_EQ(model["footer_text"], "[" + header_warehouse + "]");
    ASSERT_EQ(model["rows"].size(), 2u);
    // The template shows the warehouse column alone, yet the row still carries all eight fields of
    // the target.
    EXPECT_EQ(model["rows"][0], json({{"line_no", 1}, {"item_code", "A001"}, {"item_name", "商品A"}, {"spec", ""},
                                      {"unit", "件"}, {"warehouse", "二号仓"}, {"adjust_cents", 500},
                                      {"adjust_reason", "差异"}}));
    // The line of the deleted item is still printed with its warehouse, amount and number; its
    // code and unit are blank. The negative adjustment keeps its sign.
    EXPECT_EQ(model["rows"][1]["warehouse"], "主仓库");
    EXPECT_EQ(model["rows"][1]["item_code"], "");
    EXPECT_EQ(model["rows"][1]["unit"], "");
    EXPECT_EQ(model["rows"][1]["adjust_cents"], -200);
    EXPECT_EQ(model["rows"][1]["line_no"], 2);
    EXPECT_EQ(model["totals"].size(), 9u);
}
