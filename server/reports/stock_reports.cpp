/*
 * Answers and prints four stock reports: balances, inventory summary, goods flow and other in/out
 * summary. Each answer runs its query once, before answer_report, and hands over one callback for
 * JSON text and one for a download table, both working on the same rows. For the first three, one
 * function per row type lists the JSON members, and for inventory and goods flow it feeds both a
 * direct text writer and the object tree that downloads and prints use. Prints fill the subtitle
 * and rows of the render object, and in three of the four a totals sentence.
 */
#include "reports/stock_reports.h"

#include "core/money.h"
#include "documents/stock_json.h"
#include "documents/stock_service.h"
#include "http/json_writer.h"
#include "http/request_params.h"
#include "http/route_helpers.h"
#include "reports/answer_report.h"
#include "reports/stock_labels.h"

#include <nlohmann/json.hpp>

namespace vantri {

namespace {

// Items are counted in different units, so the totals here leave quantities blank or unmentioned
// and add up amounts alone.
constexpr const char* kUnitsNote = "数量跨单位不可加总，合计只汇总金额";
constexpr const char* kAdjustNote = "数量为 0、只动金额的流水单列「其他调整」";

// A missing parameter means false; once present, only the value "0" turns it off.
bool hide_zero(const httplib::Request& req) { return req.has_param("hide_zero") && query_param(req, "hide_zero") != "0"; }


// Starts from an explicit array, so that no rows give "[]" rather than "null". Building the whole
// tree is affordable here because the one caller has a row per business category.
template <typename Row, typename ToJson>
std::string tree_list_text(const std::vector<Row>& rows, ToJson to_json) {
    nlohmann::json list = nlohmann::json::array();
    for (const Row& row : rows) list.push_back(to_json(row));
    return json_text(list);
}

// Members set on a JSON object, with the calls JsonWriter writes them with.
struct TreeMembers {
    // Refers to the caller's object, which has to outlive this adapter.
    nlohmann::json& object;
    void string_member(std::string_view key, std::string text) { object[std::string(key)] = std::move(text); }
    void integer_member(std::string_view key, std::int64_t value) { object[std::string(key)] = value; }
};

// A row's members in the sorted order of an object's keys, so that the text written
// straight from them equals the tree's text.
template <typename Out>
void goods_flow_members(Out& out, const GoodsFlowRow& r) {
    // JsonWriter puts members out in call order, whereas an nlohmann object sorts its keys. A new
    // member therefore belongs at its alphabetical place, as "in_qty" stands before "item_code";
    // elsewhere the tree would hide the slip but the two texts would differ.
    out.integer_member("adjust_amount_cents", r.adjust_amount_cents);
    out.string_member("closing_qty", format_qty(r.closing_qty));
    out.integer_member("in_amount_cents", r.in_amount_cents);
    out.string_member("in_qty", format_qty(r.in_qty));
    out.string_member("item_code", r.item_code);
    out.integer_member("item_id", r.item_id);
    out.string_member("item_name", r.item_name);
    out.string_member("opening_qty", format_qty(r.opening_qty));
    out.integer_member("out_amount_cents", r.out_amount_cents);
    out.string_member("out_qty", format_qty(r.out_qty));
    out.string_member("unit", r.unit);
    out.string_member("warehouse_code", r.warehouse_code);
    out.string_member("warehouse_name", r.warehouse_name);
}

// The same key order rule holds as for goods flow. There is no warehouse here, since a row covers
// an item over every warehouse, but there are opening and closing amounts.
template <typename Out>
void inventory_summary_members(Out& out, const InventorySummaryRow& r) {
    out.integer_member("adjust_amount_cents", r.adjust_amount_cents);
    out.integer_member("closing_amount_cents", r.closing_amount_cents);
    out.string_member("closing_qty", format_qty(r.closing_qty));
    out.integer_member("in_amount_cents", r.in_amount_cents);
    out.string_member("in_qty", format_qty(r.in_qty));
    out.string_member("item_code", r.item_code);
    out.integer_member("item_id", r.item_id);
    out.string_member("item_name", r.item_name);
    out.integer_member("opening_amount_cents", r.opening_amount_cents);
    out.string_member("opening_qty", format_qty(r.opening_qty));
    out.integer_member("out_amount_cents", r.out_amount_cents);
    out.string_member("out_qty", format_qty(r.out_qty));
    out.string_member("unit", r.unit);
}

// Has to give the same keys and values as stock_balance_to_json, which downloads and prints use
// for these rows; a member changed in one must be changed in the other.
template <typename Out>
void stock_balance_members(Out& out, const StockBalanceRow& r) {
    out.integer_member("amount_cents", r.amount_cents);
    out.string_member("item_code", r.item_code);
    out.integer_member("item_id", r.item_id);
    out.string_member("item_name", r.item_name);
    out.string_member("qty", format_qty(r.qty));
    out.string_member("unit", r.unit);
    out.string_member("warehouse_code", r.warehouse_code);
    out.string_member("warehouse_name", r.warehouse_name);
}

// Runs the member list against a TreeMembers adapter, so the tree and the written text come from
// one list and cannot drift apart in keys or formatting.
template <typename Row, typename Members>
nlohmann::json row_tree(const Row& row, Members members) {
    nlohmann::json object = nlohmann::json::object();
    TreeMembers tree{object};
    members(tree, row);
    return object;
}

// Writes the array row by row into one growing text. After the first row it reserves for the rest:
// 200 bytes so far and 1,000 rows give 200,000 / 8 * 9 + 16 = 225,016. The first row is recognised
// by its address, and with no rows the loop never runs, so front() is not called on an empty
// vector.
template <typename Row, typename Members>
std::string written_list_text(const std::vector<Row>& rows, Members members) {
    JsonWriter out;
    out.begin_array();
    for (const Row& row : rows) {
        out.begin_object();
        members(out, row);
        out.end_object();
        // The rows' texts are of about one length: room for all of them, and an eighth more.
        if (&row == &rows.front()) out.reserve(out.text().size() * rows.size() / 8 * 9 + 16);
    }
    out.end_array();
    return out.take();
}

}  // namespace

// The lambda is needed because goods_flow_members is a template: its bare name cannot be deduced
// as an argument, and the lambda's parameter type picks the instance.
nlohmann::json goods_flow_row_json(const GoodsFlowRow& r) {
    return row_tree(r, [](TreeMembers& out, const GoodsFlowRow& row) { goods_flow_members(out, row); });
}

nlohmann::json inventory_summary_row_json(const InventorySummaryRow& r) {
    return row_tree(r, [](TreeMembers& out, const InventorySummaryRow& row) { inventory_summary_members(out, row); });
}

std::string goods_flow_json_text(const std::vector<GoodsFlowRow>& rows) {
    return written_list_text(rows, [](JsonWriter& out, const GoodsFlowRow& row) { goods_flow_members(out, row); });
}

std::string stock_balance_json_text(const std::vector<StockBalanceRow>& rows) {
    return written_list_text(rows, [](JsonWriter& out, const StockBalanceRow& row) { stock_balance_members(out, row); });
}

std::string inventory_summary_json_text(const std::vector<InventorySummaryRow>& rows) {
    return written_list_text(rows,
                             [](JsonWriter& out, const InventorySummaryRow& row) { inventory_summary_members(out, row); });
}

// Built as a tree, so the order of members written here does not affect the text.
nlohmann::json other_flow_row_json(const OtherFlowSummaryRow& r) {
    return {{"category", r.category},
            {"in_qty", format_qty(r.in_qty)},
            {"in_amount_cents", r.in_amount_cents},
            {"out_qty", format_qty(r.out_qty)},
            {"out_amount_cents", r.out_amount_cents}};
}

nlohmann::json other_flow_print_row(const OtherFlowSummaryRow& r) {
    // The label replaces the code in a finished copy, leaving the JSON answer, which uses
    // other_flow_row_json directly, with the stored code.
    nlohmann::json row = other_flow_row_json(r);
    row["category"] = other_category_label(r.category);
    return row;
}

std::string stock_balance_filter_text(std::int64_t warehouse_id, std::int64_t item_id, bool hide_zero) {
    return filter_id_text(warehouse_id, "仓库") + "；" + filter_id_text(item_id, "商品") +
           (hide_zero ? "；隐藏零库存" : "；包含零库存") + "；" + kUnitsNote;
}

// Used by both the download and the print, so an edit changes both.
std::string inventory_summary_filter_text(const ReportFilter& f) {
    return period_text(f) + "；" + filter_id_text(f.item_id, "商品") + "；" + filter_id_text(f.warehouse_id, "仓库") +
           "；按商品跨仓库汇总；" + kUnitsNote + "；" + kAdjustNote;
}

std::string goods_flow_filter_text(const ReportFilter& f) {
    // The item filter narrows the rows; the description names the warehouse only.
    return period_text(f) + "；" + filter_id_text(f.warehouse_id, "仓库") + "；" + kUnitsNote;
}

// Only the download uses this text; the print builds a shorter subtitle of its own.
std::string other_flow_filter_text(const ReportFilter& f) {
    return period_text(f) + "；" + filter_id_text(f.warehouse_id, "仓库") + "；业务类型 " +
           other_category_filter_text(f.biz_category) + "；仅统计已审核的其他出入库，出库数量与金额取绝对值";
}

void answer_stock_balance(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                          const ReportSources& sources) {
    // An absent id becomes 0, as in the ledger filter, where 0 sets no condition.
    const std::int64_t warehouse_id = query_int(req, "warehouse_id", 0, int_policy::kLeading);
    const std::int64_t item_id = query_int(req, "item_id", 0, int_policy::kLeading);
    const bool hiding = hide_zero(req);
    const std::vector<StockBalanceRow> rows = sources.stock.balances(warehouse_id, item_id, hiding);
    answer_report(req, res, [&] { return stock_balance_json_text(rows); }, [&] {
        DownloadTable t = report_table(report, stock_balance_filter_text(warehouse_id, item_id, hiding));
        // Added with checked_add because overflow of a plain signed sum is undefined behaviour in
        // C++.
        std::int64_t amount = 0;
        for (const StockBalanceRow& r : rows) {
            t.rows.push_back(report_cells(report, stock_balance_to_json(r)));
            amount = checked_add(amount, r.amount_cents);
        }
        // Seven cells by position: the row count in the first, the amount in the last, blanks
        // between. A change to the report's columns has to be matched here.
        t.rows.push_back({Cell::text("合计 " + std::to_string(rows.size()) + " 行"), Cell::text(""), Cell::text(""),
                          Cell::text(""), Cell::text(""), Cell::text(""), Cell::amount(amount)});
        return t;
    });
}

void answer_inventory_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                              const ReportSources& sources) {
    const ReportFilter f = parse_report_filter(req);
    const std::vector<InventorySummaryRow> rows = sources.reports.inventory_summary(f);
    answer_report(req, res, [&] { return inventory_summary_json_text(rows); }, [&] {
        DownloadTable t = report_table(report, inventory_summary_filter_text(f));
        // Serves purely as an accumulator for the five amounts; its quantities stay 0 and are not
        // shown.
        InventorySummaryRow sum;
        for (const InventorySummaryRow& r : rows) {
            t.rows.push_back(report_cells(report, inventory_summary_row_json(r)));
            sum.opening_amount_cents = checked_add(sum.opening_amount_cents, r.opening_amount_cents);
            sum.in_amount_cents = checked_add(sum.in_amount_cents, r.in_amount_cents);
            sum.out_amount_cents = checked_add(sum.out_amount_cents, r.out_amount_cents);
            sum.adjust_amount_cents = checked_add(sum.adjust_amount_cents, r.adjust_amount_cents);
            sum.closing_amount_cents = checked_add(sum.closing_amount_cents, r.closing_amount_cents);
        }
        const Cell empty = Cell::text("");
        // Twelve cells, with amounts at positions 5, 7, 9, 10 and 12. Where every row keeps
        // opening + in - out + adjust = closing, so do the sums: 1,000 + 500 - 300 + 20 = 1,220.
        t.rows.push_back({Cell::text("合计"), empty, empty, empty, Cell::amount(sum.opening_amount_cents), empty,
                          Cell::amount(sum.in_amount_cents), empty, Cell::amount(sum.out_amount_cents),
                          Cell::amount(sum.adjust_amount_cents), empty, Cell::amount(sum.closing_amount_cents)});
        return t;
    });
}

void answer_goods_flow(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                       const ReportSources& sources) {
    const ReportFilter f = parse_report_filter(req);
    const std::vector<GoodsFlowRow> rows = sources.reports.goods_flow(f);
    answer_report(req, res, [&] { return goods_flow_json_text(rows); }, [&] {
        // The adjustment note is added here rather than in goods_flow_filter_text, because the
        // print shares that text and goes without the note.
        DownloadTable t = report_table(report, goods_flow_filter_text(f) + "；" + kAdjustNote);
        std::int64_t in = 0, out = 0, adjust = 0;
        for (const GoodsFlowRow& r : rows) {
            t.rows.push_back(report_cells(report, goods_flow_row_json(r)));
            in = checked_add(in, r.in_amount_cents);
            out = checked_add(out, r.out_amount_cents);
            adjust = checked_add(adjust, r.adjust_amount_cents);
        }
        // Nine leading cells and three amounts make twelve, with in, out and adjustment in that
        // order at the end. The nine blanks cover the quantities too.
        std::vector<Cell> total(9, Cell::text(""));
        total[0] = Cell::text("合计");
        total.push_back(Cell::amount(in));
        total.push_back(Cell::amount(out));
        total.push_back(Cell::amount(adjust));
        t.rows.push_back(std::move(total));
        return t;
    });
}

void answer_other_flow_summary(const ReportDef& report, const httplib::Request& req, httplib::Response& res,
                               const ReportSources& sources) {
    ReportFilter f = parse_report_filter(req);
    // When the parameter is absent, the category that parse_report_filter left in the filter
    // stands.
    if (req.has_param("biz_category")) f.biz_category = req.get_param_value("biz_category");
    const std::vector<OtherFlowSummaryRow> rows = sources.reports.other_flow_summary(f);
    answer_report(req, res, [&] { return tree_list_text(rows, other_flow_row_json); }, [&] {
        DownloadTable t = report_table(report, other_flow_filter_text(f));
        // The rows carry labels here, and no totals row follows them.
        for (const OtherFlowSummaryRow& r : rows) t.rows.push_back(report_cells(report, other_flow_print_row(r)));
        return t;
    });
}

void print_stock_balance(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    // Hiding zero balances is not taken from the ReportFilter, so it is read from the print's
    // request by the same rule as in the answer.
    const bool hiding = hide_zero(print.req);
    print.render.subtitle = stock_balance_filter_text(f.warehouse_id, f.item_id, hiding);
    const std::vector<StockBalanceRow> rows = print.sources.stock.balances(f.warehouse_id, f.item_id, hiding);
    for (const StockBalanceRow& row : rows) {
        // The internal item_id is left out of the printed row; the item's code and name still
        // identify it.
        print.render.rows.push_back(without(stock_balance_to_json(row), {"item_id"}));
    }
    // The sentence counts and adds the very rows printed above, so it needs no second query.
    print.render.totals["text"] = "合计 " + std::to_string(rows.size()) + " 行，金额 " +
                                  format_cents(sum_of(rows, &StockBalanceRow::amount_cents)) + " 元";
}

void print_goods_flow(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    print.render.subtitle = goods_flow_filter_text(f);
    const std::vector<GoodsFlowRow> rows = print.sources.reports.goods_flow(f);
    for (const GoodsFlowRow& row : rows) print.render.rows.push_back(without(goods_flow_row_json(row), {"item_id"}));
    // States three amounts and no opening or closing one, because a GoodsFlowRow holds those two
    // only as quantities.
    print.render.totals["text"] = "合计：收入金额 " + format_cents(sum_of(rows, &GoodsFlowRow::in_amount_cents)) +
                                  " 元，发出金额 " + format_cents(sum_of(rows, &GoodsFlowRow::out_amount_cents)) +
                                  " 元，其他调整 " + format_cents(sum_of(rows, &GoodsFlowRow::adjust_amount_cents)) + " 元";
}

void print_inventory_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    print.render.subtitle = inventory_summary_filter_text(f);
    const std::vector<InventorySummaryRow> rows = print.sources.reports.inventory_summary(f);
    for (const InventorySummaryRow& row : rows) {
        print.render.rows.push_back(without(inventory_summary_row_json(row), {"item_id"}));
    }
    // The amounts follow the order of the balance equation, from opening through in, out and
    // adjustment to closing, so a reader can check the line by hand.
    print.render.totals["text"] =
        "合计：期初 " + format_cents(sum_of(rows, &InventorySummaryRow::opening_amount_cents)) + " 元，入库 " +
        format_cents(sum_of(rows, &InventorySummaryRow::in_amount_cents)) + " 元，出库 " +
        format_cents(sum_of(rows, &InventorySummaryRow::out_amount_cents)) + " 元，其他调整 " +
        format_cents(sum_of(rows, &InventorySummaryRow::adjust_amount_cents)) + " 元，期末 " +
        format_cents(sum_of(rows, &InventorySummaryRow::closing_amount_cents)) + " 元";
}

void print_other_flow_summary(const ReportPrint& print) {
    const ReportFilter& f = print.filter;
    // Leaves out the closing note of other_flow_filter_text about approved documents and absolute
    // values.
    print.render.subtitle =
        period_text(f) + "；" + filter_id_text(f.warehouse_id, "仓库") + "；业务类型 " + other_category_filter_text(f.biz_category);
    // Prints category labels, and sets no totals, like the download of this report.
    for (const OtherFlowSummaryRow& row : print.sources.reports.other_flow_summary(f)) {
        print.render.rows.push_back(other_flow_print_row(row));
    }
}

}  // namespace vantri
