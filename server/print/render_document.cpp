/*
 * Turns one document into printable content inside a PrintRender that the caller owns.
 * render_document finds the document by the request's doc_id, refuses one whose type is not the
 * target's key, and loads the item and warehouse lists once into maps. line_row then resolves each
 * line's ids through those maps, so a line causes no further master data read. Both refusals throw
 * before the render is touched.
 */
#include "print/render_document.h"

#include "core/app_error.h"
#include "core/money.h"
#include "documents/document_engine.h"
#include "documents/line_amounts.h"
#include "http/request_params.h"
#include "masterdata/masterdata_services.h"
#include "print/document_labels.h"
#include "reports/stock_labels.h"

#include <map>

namespace vantri {

namespace {

using ItemTable = std::map<std::int64_t, gen::ItemRow>;

nlohmann::json line_row(const DocDetail& doc, const DocLineInput& line, std::int64_t line_no, const ItemTable& items,
                        const std::map<std::int64_t, std::string>& warehouses) {
    // Static, so the reference taken below stays valid. The unit is cleared so that a line with an
    // unknown item prints no unit even if a fresh ItemRow carries one.
    static const gen::ItemRow kNoItem = [] {
        gen::ItemRow none;
        none.unit.clear();
        return none;
    }();
    const auto item_it = items.find(line.item_id);
    const gen::ItemRow& item = item_it == items.end() ? kNoItem : item_it->second;
    nlohmann::json row = {{"line_no", line_no},
                          {"item_code", item.code},
                          {"item_name", item.name},
                          {"spec", item.spec},
                          {"unit", item.unit}};
    // A cost adjustment has its warehouse, amount and reason on the line, so its row returns here
    // without the quantity, price and tax keys.
    if (doc.doc_type == "CST_ADJ") {
        const auto warehouse = warehouses.find(line.warehouse_id);
        row["warehouse"] = warehouse == warehouses.end() ? std::string() : warehouse->second;
        row["adjust_cents"] = line.adjust_cents;
        row["adjust_reason"] = line.adjust_reason;
        return row;
    }
    row["qty"] = format_qty(line.qty);
    row["price_cents"] = line.price_cents;
    row["amount_cents"] = line_amount_cents(line.qty, line.price_cents);
    // A rate in basis points is a percentage with two decimals, just as cents are yuan with two,
    // so the money formatter fits: 1300 stands for 13 percent.
    row["tax_rate_text"] = format_cents_compact(line.tax_rate_bp);
    row["price_includes_tax"] = line.price_includes_tax ? "是" : "否";
    row["net_cents"] = line.net_cents;
    row["tax_cents"] = line.tax_cents;
    row["with_tax_cents"] = checked_add(line.net_cents, line.tax_cents);
    return row;
}

nlohmann::json field(const char* label, const std::string& value) { return {{"label", label}, {"value", value}}; }

}  // namespace

void render_document(const PrintSources& sources, const PrintTargetDef& target, const httplib::Request& req,
                     PrintRender& render) {
    const std::int64_t doc_id = query_int(req, "doc_id", 0, int_policy::kPrint);
    // A missing doc_id arrives as the default 0 and is refused here together with negative ids.
    if (doc_id <= 0) throw AppError("INVALID_INPUT", "请指定单据");
    const DocDetail doc = sources.documents.detail(doc_id);
    // print_render_handler has checked the permission of the target, not of the document, so this
    // comparison keeps a document from being printed under another type's permission.
    if (doc.doc_type != target.key) {
        throw AppError("INVALID_INPUT", "单据类型与打印目标不一致：" + doc.doc_type + " / " + target.key);
    }

    ItemTable items;
    for (gen::ItemRow& item : sources.masterdata.items.list()) items.emplace(item.id, std::move(item));
    std::map<std::int64_t, std::string> warehouses;
    std::string header_warehouse;
    for (gen::WarehouseRow& warehouse : sources.masterdata.warehouses.list()) {
        // The name must be copied before the next statement moves it into the map; in the other
        // order the header would read a moved-from string.
        if (warehouse.id == doc.warehouse_id) header_warehouse = warehouse.name;
        warehouses.emplace(warehouse.id, std::move(warehouse.name));
    }

    std::int64_t line_no = 0;
    for (const DocLineInput& line : doc.lines) render.rows.push_back(line_row(doc, line, ++line_no, items, warehouses));

    const std::string warehouse_text = doc.doc_type == "CST_ADJ" ? "按明细行" : header_warehouse;
    const std::string status = doc_status_label(doc.status);
    // The dash replaces an empty warehouse only here; the header field below keeps the empty text.
    // print_render_handler later reuses this subtitle as the placeholder "period".
    render.subtitle = "单号 " + doc.doc_no + "；日期 " + doc.doc_date + "；仓库 " +
                      (warehouse_text.empty() ? std::string("—") : warehouse_text) + "；状态 " + status;

    render.header_fields.push_back(field("单号", doc.doc_no));
    render.header_fields.push_back(field("日期", doc.doc_date));
    render.header_fields.push_back(field("仓库", warehouse_text));
    render.header_fields.push_back(field("往来单位", doc.partner));
    if (!doc.biz_category.empty()) render.header_fields.push_back(field("业务类型", other_category_label(doc.biz_category)));
    if (!doc.salesperson_name.empty()) render.header_fields.push_back(field("业务员", doc.salesperson_name));
    render.header_fields.push_back(field("状态", status));

    render.totals = {{"total_qty", format_qty(doc.total_qty)},
                     {"total_amount_cents", doc.total_amount_cents},
                     {"total_amount_text", format_cents(doc.total_amount_cents)},
                     {"total_net_cents", doc.total_net_cents},
                     {"total_tax_cents", doc.total_tax_cents},
                     {"total_with_tax_cents", doc.total_with_tax_cents},
                     {"total_net_text", format_cents(doc.total_net_cents)},
                     {"total_tax_text", format_cents(doc.total_tax_cents)},
                     {"total_with_tax_text", format_cents(doc.total_with_tax_cents)}};

    render.placeholders["doc_no"] = doc.doc_no;
    render.placeholders["doc_date"] = doc.doc_date;
    render.placeholders["partner"] = doc.partner;
    // Takes the name looked up for the header, not warehouse_text, so the wording used for cost
    // adjustments does not reach this placeholder.
    render.placeholders["warehouse"] = header_warehouse;
}

}  // namespace vantri
