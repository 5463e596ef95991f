// ReportService: the queries behind the report routes (and the print renderings of the
// same reports). It holds the Db and nothing else; every public method runs its
// statements in one read transaction of its own, so it may be called from any thread.
// The stream methods hand rows one at a time to a sink (returning false stops the query
// and the method answers false) and read on a connection of their own, so a download
// that a slow client holds open never keeps a pooled reader from other requests.
#pragma once

#include "reports/purchase_report_rows.h"
#include "reports/report_filter.h"
#include "reports/sales_report_rows.h"

// Stock, partner and dashboard reports.
#include "reports/aging_rows.h"
#include "reports/statement_rows.h"
#include "reports/stock_report_rows.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri {

class Db;

// One stock-ledger row as the report shows it.
struct LedgerDetailRow {
    std::int64_t id = 0;
    std::string biz_time;
    std::string biz_type;
    std::string biz_category;  // of the document; "" when it has none
    std::string doc_no;
    std::string doc_date;
    std::string item_code;
    std::string item_name;
    std::string warehouse_name;
    std::int64_t qty = 0;  // signed, × 10,000
    std::int64_t amount_cents = 0;
};

using LedgerRowSink = std::function<bool(const LedgerDetailRow&)>;

// One page of the stock ledger with the totals of every matching row.
struct LedgerPage {
    std::vector<LedgerDetailRow> rows;
    ReportTotals totals;
};

class ReportService {
public:
    explicit ReportService(Db& db) : db_(db) {}
    ReportService(const ReportService&) = delete;
    ReportService& operator=(const ReportService&) = delete;

    // Ledger rows newest first, filtered by period (date part of biz_time), item,
    // warehouse, direction (the sign of qty) and the document's business category; a
    // limit of 0 or less means all, from `offset` on. Every status is listed.
    bool stream_stock_ledger(const ReportFilter& filter, const LedgerRowSink& sink) const;
    std::vector<LedgerDetailRow> stock_ledger(const ReportFilter& filter) const;
    // Count and sums of every matching row, paging ignored.
    ReportTotals stock_ledger_totals(const ReportFilter& filter) const;
    // stock_ledger and stock_ledger_totals of one filter in one read transaction.
    LedgerPage stock_ledger_page(const ReportFilter& filter) const;

    // Sales and purchase reports: approved documents only; period, ids and paging as
    // each method says, every other filter field ignored.
    // Sales issue and return lines by date, number and line, filtered by period,
    // customer, item, warehouse and salesperson; a limit of 0 or less means all.
    bool stream_sales_detail(const ReportFilter& filter, const SalesDetailSink& sink) const;
    std::vector<SalesDetailRow> sales_detail(const ReportFilter& filter) const;
    SalesDetailTotals sales_detail_totals(const ReportFilter& filter) const;
    // Per item by code; period, item and customer.
    std::vector<SalesProfitRow> sales_profit(const ReportFilter& filter) const;
    // Per salesperson when `dimension` is exactly "salesperson", else per customer;
    // largest net sales first, then by name. Period, customer, item, warehouse, salesperson.
    std::vector<SalesSummaryRow> sales_summary(const ReportFilter& filter, const std::string& dimension) const;
    // Purchase receipt and return lines by date, number and line, filtered by period,
    // supplier, item and warehouse; a limit of 0 or less means all.
    bool stream_purchase_detail(const ReportFilter& filter, const PurchaseDetailSink& sink) const;
    std::vector<PurchaseDetailRow> purchase_detail(const ReportFilter& filter) const;
    ReportTotals purchase_detail_totals(const ReportFilter& filter) const;
    // The summaries group every matching line (limit and offset play no part), per item
    // by code then id, per supplier by name then partner id (byte order).
    std::vector<PurchaseItemSummaryRow> purchase_summary_by_item(const ReportFilter& filter) const;
    std::vector<PurchaseSupplierSummaryRow> purchase_summary_by_supplier(const ReportFilter& filter) const;
    PurchaseSummaryTotals purchase_summary_totals(const ReportFilter& filter) const;

    // Stock, partner and dashboard reports.
    // Per item and warehouse / per item: opening, in, out, adjustment and closing over the
    // filter's period, item and warehouse (stock_flow_query.h tells how).
    std::vector<GoodsFlowRow> goods_flow(const ReportFilter& filter) const;
    std::vector<InventorySummaryRow> inventory_summary(const ReportFilter& filter) const;
    // Approved other receipts and issues per business category over the period, warehouse
    // and category; GIFT, OPENING, USAGE, LOSS, OTHER, then other codes in byte order.
    std::vector<OtherFlowSummaryRow> other_flow_summary(const ReportFilter& filter) const;
    // The statement of every key of the partner's family in one direction (-1 payables,
    // any other value receivables) over from..to ("" no bound), in one read transaction.
    StatementResult partner_statement(std::string_view partner_key, int direction, std::string_view from,
                                      std::string_view to) const;
    // partner_default_direction of the key, in a read transaction of its own.
    int default_statement_direction(std::string_view partner_key) const;
    // Outstanding receivables (1), payables (-1) or both (0) at the end of `as_of` per
    // final partner and direction, by days overdue; largest total first, then by key and
    // direction.
    std::vector<AgingRow> ar_ap_aging(int direction, std::string_view as_of) const;
    // The day's and month's sales, the stock value and the ten customers owing most.
    DashboardResult dashboard(std::string_view today) const;

    // The database, for the rows queries of plain list reports (report_catalogue.h).
    const Db& db() const { return db_; }

private:
    Db& db_;
};

}  // namespace vantri
