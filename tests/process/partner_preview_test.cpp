// --partner-preview of the real binary: the preview of the database in the chosen form on
// standard output, read-only, also beside a running server, and refused below v19.
#include "core/db/db.h"
#include "core/db/migrate.h"
#include "exchange/partner_preview_output.h"
#include "serving.h"
#include "support/migrate_up_to.h"
#include "support/server_process.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantri;
using namespace vantri::test;
using testing::HasSubstr;

namespace {

// What the command printed after the banner's last line.
std::string after_banner(const std::string& out) {
    const std::size_t banner = out.find(kBannerEnd);
    if (banner == std::string::npos) return "<no banner>";
    return out.substr(out.find('\n', banner) + 1);
}

}  // namespace

TEST(PartnerPreviewCommand, EmptyDatabaseBesideARunningServer) {
    ServerSandbox sandbox;
    auto server = sandbox.start();
    // Serving is confirmed before the command starts and the clean stop is checked after it, so
    // the two processes overlap for the command's whole run.
    expect_serving(*server);
    const auto r = sandbox.run({"--partner-preview"});
    EXPECT_EQ(r.status, ExitStatus::with_code(0)) << r.err;
    // The empty report's text, whose words the renderer's own tests pin.
    EXPECT_EQ(after_banner(r.out), render_partner_preview_text(PartnerPreviewReport{}));
    expect_clean_stop(*server);
}

TEST(PartnerPreviewCommand, JsonAndCsvFormsOfTheDatabase) {
    ServerSandbox sandbox;
    std::filesystem::create_directories(sandbox.data_dir());
    {
        // The inner block closes this connection before the command opens the same file.
        Db db(sandbox.data_dir() / "app.db", 1);
        migrate(db);
        // Two groups come out of these rows. K3 and supplier G1 share a tax number once '９１-ab 12'
        // is reduced to 91AB12: full-width digits made ASCII, hyphen and space dropped, letters in
        // upper case. K1 and K2 have no tax number and share a name, which holds the control
        // character U+0001.
        sql_write(db, R"sql(
INSERT INTO customer (id, code, name, tax_no, created_at, updated_at) VALUES
  (1, 'K1', 'A' || char(1) || 'B', '', 't', 't'), (2, 'K2', 'A' || char(1) || 'B', '', 't', 't'),
  (3, 'K3', '甲', '９１-ab 12', 't', 't');
INSERT INTO supplier (id, code, name, tax_no, created_at, updated_at) VALUES (1, 'G1', '乙', '91AB12', 't', 't');
)sql");
    }
    const auto json = sandbox.run({"--partner-preview", "--partner-preview-format", "json"});
    ASSERT_EQ(json.status, ExitStatus::with_code(0)) << json.err;
    // The parser rejects a raw control character inside a string, so parsing at all shows that
    // U+0001 was written escaped.
    const nlohmann::json report = nlohmann::json::parse(after_banner(json.out));
    EXPECT_EQ(report["groups"], 2);
    EXPECT_EQ(report["candidates"][0]["match"], "税号相同");
    EXPECT_EQ(report["candidates"][0]["match_value"], "91AB12");
    // The literal is split because a hex escape takes every hex digit after it: "\x01B" would be
    // the single character 0x1B.
    EXPECT_EQ(report["candidates"][1]["rows"][0]["name"], "A\x01" "B");

    const auto csv = sandbox.run({"--partner-preview", "--partner-preview-format", "csv"});
    ASSERT_EQ(csv.status, ExitStatus::with_code(0)) << csv.err;
    EXPECT_THAT(after_banner(csv.out),
                testing::StartsWith("section,match,side,code,name,tax_no,phone,ar_open,ap_open,ar_docs,ap_docs,"
                                    "opening_rows,partner_key,origin\ngroup,税号相同,客户,K3,甲,"));
}

TEST(PartnerPreviewCommand, OlderDatabaseIsRefusedAndLeftAsItIs) {
    ServerSandbox sandbox;
    std::filesystem::create_directories(sandbox.data_dir());
    const auto file = sandbox.data_dir() / "app.db";
    {
        Db db(file, 1);
        // 18 is the last version below the v19 limit, so this tests the boundary itself.
        migrate_up_to(db, 18);
    }
    const auto r = sandbox.run({"--partner-preview"});
    EXPECT_EQ(r.status, ExitStatus::with_code(1));
    EXPECT_THAT(r.err, HasSubstr("启动失败: 数据库版本低于 v19，缺少税号字段；请先正常启动一次完成迁移\n"));
    // Opened without migrate(), so the version read is the one the refused command left behind.
    Db db(file, 1);
    EXPECT_EQ(db.schema_version(), 18);
}
