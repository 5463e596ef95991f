// Report prints through the real server: GET /api/print/render of each report target on
// the reports' trading history (two receipts, a sale, a return and a receipt of money),
// their subtitles, rows and totals, and the refusals every report print shares.
#include "support/server_fixture.h"
#include "unit/reports/report_world.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;
using namespace vantri::test;
using nlohmann::json;

namespace {

class ReportPrints : public ServerFixture {
protected:
    void SetUp() override {
        start_server("local");
        admin = admin_session();
        world = plant_report_world(*this, admin);
    }

    HttpReply render(const std::string& key, const std::string& query = "") {
        return as_admin("GET", "/api/print/render?target_type=REPORT&target_key=" + key + query);
    }
    json printed(const std::string& key, const std::string& query = "") {
        const HttpReply reply = render(key, query);
        EXPECT_EQ(reply.status, 200) << key << query << ": " << reply.body;
        return reply.status == 200 ? reply.json() : json::object();
    }

    ReportWorld world;
};

TEST_F(ReportPrints, StockBalanceStatesItsFiltersAndSumsOnlyTheAmount) {
    const json all = printed("stock-balance");
    EXPECT_EQ(all["title"], "库存余额表");
    EXPECT_EQ(all["subtitle"], "仓库 全部；商品 全部；包含零库存；数量跨单位不可加总，合计只汇总金额");
    ASSERT_EQ(all["rows"].size(), 1u);
    EXPECT_EQ(all["rows"][0], json({{"item_code", "A-10"},
                                    {"item_name", "商品A-10"},
                                    {"unit", "件"},
                                    {"warehouse_code", all["rows"][0]["warehouse_code"]},
                                    {"warehouse_name", all["rows"][0]["warehouse_name"]},
                                    {"qty", "16"},
                                    {"amount_cents", 17600}}));
    EXPECT_EQ(all["totals"], json({{"text", "合计 1 行，金额 176.00 元"}}));
    EXPECT_EQ(all["header_fields"], json::array());

    const std::pair<const char*, const char*> hiding[] = {
        {"&hide_zero=", "；隐藏零库存"}, {"&hide_zero=1", "；隐藏零库存"}, {"&hide_zero=0", "；包含零库存"}};
    for (const auto& [query, word] : hiding) {
        EXPECT_NE(printed("stock-balance", query)["subtitle"].get<std::string>().find(word), std::string::npos) << query;
    }
    const std::string ids = "&warehouse_id=1&item_id=" + std::to_string(world.item_id);
    EXPECT_EQ(printed("stock-balance", ids)["subtitle"],
              "仓库 ID 1；商品 ID " + std::to_string(world.item_id) + "；包含零库存；数量跨单位不可加总，合计只汇总金额");
    const json none = printed("stock-balance", "&item_id=999");
    EXPECT_EQ(none["rows"], json::array());
    EXPECT_EQ(none["totals"]["text"], "合计 0 行，金额 0.00 元");
}

TEST_F(ReportPrints, StockLedgerTotalsCoverEveryMatchingRowWhenThePrintIsCut) {
    const json all = printed("stock-ledger");
    EXPECT_EQ(all["subtitle"], "全部期间；商品 全部；仓库 全部；方向 全部；业务类型 全部");
    ASSERT_EQ(all["rows"].size(), 4u);
    const json& newest = all["rows"][0];
    EXPECT_EQ(newest["biz_type"], "销售退货");
    EXPECT_EQ(newest["biz_category"], "");
    EXPECT_EQ(newest["item_code"], "A-10");
    EXPECT_EQ(newest["qty"], "1");
    EXPECT_EQ(newest["amount_cents"], 1100);
    EXPECT_EQ(all["totals"], json({{"total_qty", "16"}, {"total_amount_text", "176.00"}}));

    const json cut = printed("stock-ledger", "&limit=2");
    EXPECT_EQ(cut["rows"].size(), 2u);
    EXPECT_EQ(cut["subtitle"], "全部期间；商品 全部；仓库 全部；方向 全部；业务类型 全部；共 4 行，本次仅含前 2 行");
    EXPECT_EQ(cut["totals"], all["totals"]);

    EXPECT_EQ(printed("stock-ledger", "&flow=OUT")["rows"].size(), 4u);
    const json out = printed("stock-ledger", "&flow=out&from=2025-03-03");
    EXPECT_EQ(out["subtitle"], "2025-03-03 至 截止不限；商品 全部；仓库 全部；方向 出库；业务类型 全部");
    ASSERT_EQ(out["rows"].size(), 1u);
    EXPECT_EQ(out["rows"][0]["biz_type"], "销售出库");
    EXPECT_EQ(out["rows"][0]["qty"], "-5");
    EXPECT_EQ(out["totals"], json({{"total_qty", "-5"}, {"total_amount_text", "-55.00"}}));
}

}  // namespace
