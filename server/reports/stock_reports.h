// The stock reports: stock balance, inventory summary, goods flow and the other in/out
// summary, their answers and prints. Each answers a JSON array of its rows, or with
// format csv / xlsx a download built in memory that begins with the export header block.
// Quantities are format_qty text and amounts integer cents in JSON; amounts are amount
// cells in the workbook and format_cents text in the CSV.
#pragma once

#include "documents/stock_service.h"
#include "reports/report_catalogue.h"
#include "reports/report_service.h"

#include <httplib.h>
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace vantri {

nlohmann::json goods_flow_row_json(const GoodsFlowRow& row);
nlohmann::json inventory_summary_row_json(const InventorySummaryRow& row);
nlohmann::json other_flow_row_json(const OtherFlowSummaryRow& row);
// The text of a JSON array of the rows' objects (for stock balances, those of
// stock_balance_to_json), written without building the tree: a goods flow and the
// stock balance list every item in every warehouse.
std::string goods_flow_json_text(const std::vector<GoodsFlowRow>& rows);
std::string stock_balance_json_text(const std::vector<StockBalanceRow>& rows);
std::string inventory_summary_json_text(const std::vector<InventorySummaryRow>& rows);
// other_flow_row_json with the category's label in place of its code: the row a print
// and a download show.
nlohmann::json other_flow_print_row(const OtherFlowSummaryRow& row);

// The descriptions of what a download or print shows:
// 仓库 …；商品 …；<隐藏|包含>零库存；数量跨单位不可加总，合计只汇总金额
std::string stock_balance_filter_text(std::int64_t warehouse_id, std::int64_t item_id, bool hide_zero);
// period；商品 …；仓库 …；按商品跨仓库汇总；数量跨单位…；数量为 0、只动金额的流水单列「其他调整」
std::string inventory_summary_filter_text(const ReportFilter& filter);
// period；仓库 …；数量跨单位不可加总，合计只汇总金额
std::string goods_flow_filter_text(const ReportFilter& filter);
// period；warehouse；业务类型 <全部|label>；仅统计已审核的其他出入库，出库数量与金额取绝对值
std::string other_flow_filter_text(const ReportFilter& filter);

// "warehouse_id" and "item_id" (400 when malformed), "hide_zero" (set unless "0").
void answer_stock_balance(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources);
void answer_inventory_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                              const ReportSources& sources);
void answer_goods_flow(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                       const ReportSources& sources);
void answer_other_flow_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                               const ReportSources& sources);

void print_stock_balance(const ReportPrint& print);
void print_goods_flow(const ReportPrint& print);
void print_inventory_summary(const ReportPrint& print);
void print_other_flow_summary(const ReportPrint& print);

}  // namespace vantri
