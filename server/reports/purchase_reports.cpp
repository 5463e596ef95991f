#include "reports/purchase_reports.h"

#include "core/money.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/purchase_figures.h"
#include "reports/table_download.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

const std::vector<std::string> kDetailColumns = {"日期", "单号", "类型", "供应商", "商品编码", "商品名称",
                                                 "规格", "单位", "仓库", "数量", "单价（元）", "金额（元）"};

CellRow detail_cells(const PurchaseDetailRow& r) {
    return {Cell::text(r.doc_date),       Cell::text(r.doc_no),    Cell::text(r.kind),
            Cell::text(r.supplier),       Cell::text(r.item_code), Cell::text(r.item_name),
            Cell::text(r.spec),           Cell::text(r.unit),      Cell::text(r.warehouse_name),
            Cell::text(format_qty(r.qty)), Cell::amount(r.price_cents), Cell::amount(r.amount_cents)};
}

CellRow detail_totals_cells(const ReportTotals& t) {
    CellRow cells(9, Cell::text(""));
    cells[0] = Cell::text("合计");
    cells.push_back(Cell::text(format_qty(t.qty)));
    cells.push_back(Cell::text(""));
    cells.push_back(Cell::amount(t.amount_cents));
    return cells;
}

std::string detail_description(const ReportFilter& filter, const ReportTotals& totals) {
    return purchase_filter_text(filter) + "；共 " + std::to_string(totals.count) + " 行";
}

void export_purchase_detail(httplib::Response& res, bool csv, const ReportService& reports, const ReportFilter& filter,
                            const ReportTotals& totals) {
    ReportFilter all = filter;
    all.limit = 0;
    all.offset = 0;
    stream_table(
        res, csv, {"purchase-detail-", "采购明细", detail_description(filter, totals) + "；全部导出", true, kDetailColumns},
        [&reports, all](const CellRowSink& sink) {
            return reports.stream_purchase_detail(all, [&sink](const PurchaseDetailRow& row) { return sink(detail_cells(row)); });
        },
        detail_totals_cells(totals));
}

nlohmann::json figures_json(const PurchaseFigures& f) {
    return {{"in_qty", format_qty(f.in_qty)},
            {"in_amount_cents", f.in_amount_cents},
            {"return_amount_cents", f.return_amount_cents},
            {"qty", format_qty(f.qty)},
            {"amount_cents", f.amount_cents},
            {"has_inbound", f.has_inbound},
            {"avg_price_cents", f.has_inbound ? nlohmann::json(f.avg_price_cents) : nlohmann::json(nullptr)}};
}

// The figure cells after a summary line's descriptive cells.
void append_figure_cells(CellRow& cells, const PurchaseFigures& f) {
    cells.push_back(Cell::text(format_qty(f.in_qty)));
    cells.push_back(Cell::amount(f.in_amount_cents));
    cells.push_back(Cell::amount(f.return_amount_cents));
    cells.push_back(Cell::text(format_qty(f.qty)));
    cells.push_back(Cell::amount(f.amount_cents));
    cells.push_back(f.has_inbound ? Cell::amount(f.avg_price_cents) : Cell::text("—"));
}

const std::vector<std::string> kFigureColumns = {"入库数量", "入库金额（元）", "退货额（元）", "净数量", "净金额（元）", "入库均价（元）"};

std::vector<std::string> summary_columns(std::vector<std::string> leading) {
    leading.insert(leading.end(), kFigureColumns.begin(), kFigureColumns.end());
    return leading;
}

}  // namespace

std::string purchase_filter_text(const ReportFilter& f) {
    return period_text(f) + "；" + filter_id_text(f.supplier_id, "供应商") + "；" + filter_id_text(f.item_id, "商品") + "；" +
           filter_id_text(f.warehouse_id, "仓库") + "；包含采购入库与采购退货，退货数量与金额按负数冲减，仅统计已审核单据";
}

nlohmann::json purchase_detail_row_json(const PurchaseDetailRow& row) {
    return {{"date", row.doc_date},
            {"doc_no", row.doc_no},
            {"kind", row.kind},
            {"supplier", row.supplier},
            {"item_id", row.item_id},
            {"item_code", row.item_code},
            {"item_name", row.item_name},
            {"spec", row.spec},
            {"unit", row.unit},
            {"warehouse_name", row.warehouse_name},
            {"qty", format_qty(row.qty)},
            {"price_cents", row.price_cents},
            {"amount_cents", row.amount_cents}};
}

nlohmann::json purchase_item_summary_json(const PurchaseItemSummaryRow& row) {
    nlohmann::json j = figures_json(row);
    j["item_id"] = row.item_id;
    j["item_code"] = row.item_code;
    j["item_name"] = row.item_name;
    j["spec"] = row.spec;
    j["unit"] = row.unit;
    return j;
}

nlohmann::json purchase_supplier_summary_json(const PurchaseSupplierSummaryRow& row) {
    nlohmann::json j = figures_json(row);
    j["partner_id"] = row.partner_id;
    j["supplier"] = row.supplier;
    return j;
}

nlohmann::json purchase_summary_totals_json(const PurchaseSummaryTotals& totals) { return figures_json(totals); }

void answer_purchase_detail(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const ReportFilter filter = parse_report_filter(req);
    const ReportTotals totals = reports.purchase_detail_totals(filter);
    if (format_is_csv(req) || format_is_xlsx(req)) {
        export_purchase_detail(res, format_is_csv(req), reports, filter, totals);
        return;
    }
    const std::vector<PurchaseDetailRow> rows = reports.purchase_detail(filter);
    nlohmann::json list = nlohmann::json::array();
    for (const PurchaseDetailRow& row : rows) list.push_back(purchase_detail_row_json(row));
    send_json(res, {{"rows", std::move(list)},
                    {"total", totals.count},
                    {"limit", filter.limit},
                    {"offset", filter.offset},
                    {"truncated", totals.count > static_cast<std::int64_t>(rows.size()) + filter.offset},
                    {"totals", {{"qty", format_qty(totals.qty)}, {"amount_cents", totals.amount_cents}}}});
}

void answer_purchase_summary(const httplib::Request& req, httplib::Response& res, const ReportService& reports) {
    const ReportFilter filter = parse_report_filter(req);
    const bool by_item = query_param(req, "by") == "item";
    const bool download = format_is_csv(req) || format_is_xlsx(req);

    // The totals are the groups' sums: the lines are read once.
    PurchaseSummaryTotals totals;
    nlohmann::json list = nlohmann::json::array();
    std::vector<CellRow> table;
    if (by_item) {
        const std::vector<PurchaseItemSummaryRow> rows = reports.purchase_summary_by_item(filter);
        totals = purchase_totals_of(rows);
        for (const PurchaseItemSummaryRow& r : rows) {
            if (!download) {
                list.push_back(purchase_item_summary_json(r));
                continue;
            }
            CellRow cells = {Cell::text(r.item_code), Cell::text(r.item_name), Cell::text(r.spec), Cell::text(r.unit)};
            append_figure_cells(cells, r);
            table.push_back(std::move(cells));
        }
    } else {
        const std::vector<PurchaseSupplierSummaryRow> rows = reports.purchase_summary_by_supplier(filter);
        totals = purchase_totals_of(rows);
        for (const PurchaseSupplierSummaryRow& r : rows) {
            if (!download) {
                list.push_back(purchase_supplier_summary_json(r));
                continue;
            }
            CellRow cells = {Cell::text(r.supplier)};
            append_figure_cells(cells, r);
            table.push_back(std::move(cells));
        }
    }
    if (!download) {
        send_json(res, {{"rows", std::move(list)}, {"totals", purchase_summary_totals_json(totals)}});
        return;
    }
    CellRow last = {Cell::text("合计")};
    if (by_item) last.insert(last.end(), 3, Cell::text(""));
    append_figure_cells(last, totals);
    table.push_back(std::move(last));
    const std::string title = by_item ? "采购汇总（按商品）" : "采购汇总（按供应商）";
    const std::string description = purchase_filter_text(filter) + "；维度 " + (by_item ? "按商品" : "按供应商") +
                                    "；均价 = 入库金额 ÷ 入库数量（只计入库，退货不参与）";
    const TableHeading heading{by_item ? "purchase-summary-item-" : "purchase-summary-supplier-", title, description, true,
                               by_item ? summary_columns({"商品编码", "商品名称", "规格", "单位"}) : summary_columns({"供应商"})};
    send_table(res, format_is_csv(req), heading, table);
}

}  // namespace vantri
