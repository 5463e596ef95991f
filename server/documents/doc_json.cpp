/*
 * Turns request bodies into the document input records, and document records into the JSON that is
 * answered. On the way in, a body is checked to be an object, its fields are read one by one into
 * a default record and each element of "lines" becomes a line; keys that are not read here are
 * ignored. On the way out, a detail carries its lines and a page carries summaries. Quantities
 * pass through parse_qty and format_qty, while money stays in whole cents. No state is held and no
 * database is touched.
 */
#include "documents/doc_json.h"

#include "core/money.h"
#include "http/request_params.h"

namespace vantri {

namespace {

// Takes only what a user may enter. The line id, converted quantity, source order line, net and
// tax that line_to_json writes are not read back, so a form may return a whole line without
// setting them.
DocLineInput line_from_json(const nlohmann::json& j) {
    require_json_object(j);
    DocLineInput line;
    read_json_field(j, "item_id", line.item_id);
    // A missing "qty" keeps the record's default, but an explicit null still reaches parse_qty,
    // unlike "book_qty" below.
    if (const auto it = j.find("qty"); it != j.end()) line.qty = parse_qty(*it);
    read_json_field(j, "price_cents", line.price_cents);
    read_json_field(j, "warehouse_id", line.warehouse_id);
    read_json_field(j, "adjust_cents", line.adjust_cents);
    read_json_field(j, "adjust_reason", line.adjust_reason);
    read_json_int_or_null(j, "tax_rate_bp", line.tax_rate_bp);
    read_json_field(j, "price_includes_tax", line.price_includes_tax);
    // Null has to be skipped because line_to_json writes null for a line typed by hand. Parsing a
    // 0 in its place would give the line a book quantity and so make it count as a drafted
    // difference.
    if (const auto it = j.find("book_qty"); it != j.end() && !it->is_null()) line.book_qty = parse_qty(*it);
    return line;
}

nlohmann::json line_to_json(const DocLineInput& l) {
    // The remaining quantity is worked out on the stored integers before formatting: 10 with 4
    // converted gives 6, and it would go negative if more were converted than the line holds. Both
    // branches for "book_qty" are wrapped as json so that the conditional has one type; the empty
    // one is null.
    return nlohmann::json{{"id", l.line_id},
                          {"item_id", l.item_id},
                          {"qty", format_qty(l.qty)},
                          {"price_cents", l.price_cents},
                          {"converted_qty", format_qty(l.converted_qty)},
                          {"remaining_qty", format_qty(l.qty - l.converted_qty)},
                          {"source_order_line_id", l.source_order_line_id},
                          {"warehouse_id", l.warehouse_id},
                          {"adjust_cents", l.adjust_cents},
                          {"adjust_reason", l.adjust_reason},
                          {"tax_rate_bp", l.tax_rate_bp},
                          {"price_includes_tax", l.price_includes_tax},
                          {"net_cents", l.net_cents},
                          {"tax_cents", l.tax_cents},
                          {"book_qty", l.book_qty ? nlohmann::json(format_qty(*l.book_qty)) : nlohmann::json()}};
}

}  // namespace

DocInput doc_input_from_json(const nlohmann::json& body) {
    require_json_object(body);
    DocInput in;
    read_json_field(body, "doc_type", in.doc_type);
    read_json_field(body, "warehouse_id", in.warehouse_id);
    read_json_field(body, "doc_date", in.doc_date);
    read_json_field(body, "target_warehouse_id", in.target_warehouse_id);
    read_json_field(body, "partner_id", in.partner_id);
    read_json_field(body, "partner", in.partner);
    read_json_field(body, "biz_category", in.biz_category);
    read_json_field(body, "salesperson_id", in.salesperson_id);
    read_json_field(body, "remark", in.remark);
    read_json_field(body, "request_id", in.request_id);
    read_json_int_or_null(body, "version", in.version);
    // A missing "lines", or one that is not an array, leaves the record without lines and raises
    // nothing here, so the caller cannot tell it from an empty array.
    if (const auto it = body.find("lines"); it != body.end() && it->is_array()) {
        for (const auto& element : *it) in.lines.push_back(line_from_json(element));
    }
    return in;
}

// A conversion line names an order line and gives a quantity and a price; an item or tax rate sent
// with it is ignored.
OrderConvertInput order_convert_input_from_json(const nlohmann::json& body) {
    require_json_object(body);
    OrderConvertInput in;
    read_json_field(body, "warehouse_id", in.warehouse_id);
    read_json_field(body, "doc_date", in.doc_date);
    read_json_field(body, "request_id", in.request_id);
    if (const auto it = body.find("lines"); it != body.end() && it->is_array()) {
        for (const auto& element : *it) {
            // The find below returns end() on a value that is not an object, so without this check
            // a bare number would look like a line with no quantity.
            require_json_object(element);
            OrderConvertLine line;
            read_json_field(element, "order_line_id", line.order_line_id);
            if (const auto qty = element.find("qty"); qty != element.end()) line.qty = parse_qty(*qty);
            read_json_field(element, "price_cents", line.price_cents);
            in.lines.push_back(line);
        }
    }
    return in;
}

nlohmann::json doc_detail_to_json(const DocDetail& d) {
    // Starting from an explicit array makes a document without lines answer [] and not null.
    nlohmann::json lines = nlohmann::json::array();
    for (const DocLineInput& l : d.lines) lines.push_back(line_to_json(l));
    // The totals are copied from the record, not summed from the lines here, so whoever fills
    // DocDetail must keep the two in agreement.
    return nlohmann::json{{"id", d.id},
                          {"doc_no", d.doc_no},
                          {"doc_type", d.doc_type},
                          {"doc_date", d.doc_date},
                          {"warehouse_id", d.warehouse_id},
                          {"target_warehouse_id", d.target_warehouse_id},
                          {"partner_id", d.partner_id},
                          {"partner", d.partner},
                          {"biz_category", d.biz_category},
                          {"salesperson_id", d.salesperson_id},
                          {"salesperson_name", d.salesperson_name},
                          {"remark", d.remark},
                          {"status", d.status},
                          {"order_status", d.order_status},
                          {"version", d.version},
                          {"total_qty", format_qty(d.total_qty)},
                          {"total_amount_cents", d.total_amount_cents},
                          {"total_net_cents", d.total_net_cents},
                          {"total_tax_cents", d.total_tax_cents},
                          {"total_with_tax_cents", d.total_with_tax_cents},
                          {"lines", std::move(lines)}};
}

// A summary gives the total and converted quantities but no remaining one, so a reader has to
// subtract them.
nlohmann::json doc_summary_to_json(const DocSummary& s) {
    return nlohmann::json{{"id", s.id},
                          {"doc_no", s.doc_no},
                          {"doc_date", s.doc_date},
                          {"warehouse_name", s.warehouse_name},
                          {"customer", s.customer},
                          {"biz_category", s.biz_category},
                          {"salesperson_id", s.salesperson_id},
                          {"salesperson_name", s.salesperson_name},
                          {"remark", s.remark},
                          {"total_qty", format_qty(s.total_qty)},
                          {"converted_qty", format_qty(s.converted_qty)},
                          {"total_amount_cents", s.total_amount_cents},
                          {"status", s.status},
                          {"order_status", s.order_status},
                          {"version", s.version},
                          {"created_at", s.created_at}};
}

nlohmann::json doc_page_to_json(const DocListPage& page) {
    nlohmann::json rows = nlohmann::json::array();
    for (const DocSummary& s : page.rows) rows.push_back(doc_summary_to_json(s));
    // The count and amount come from the page record and are not figured from the rows placed
    // beside them.
    return nlohmann::json{{"rows", std::move(rows)},
                          {"total_count", page.total_count},
                          {"total_amount_cents", page.total_amount_cents},
                          {"page", page.page},
                          {"page_size", page.page_size}};
}

}  // namespace vantri
