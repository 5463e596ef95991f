// Converting orders into approved issues and receipts, and closing them by hand.
#include "documents/document_engine.h"

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/money.h"
#include "documents/approved_document.h"
#include "documents/doc_rows.h"
#include "documents/doc_types.h"
#include "documents/doc_validation.h"
#include "documents/line_amounts.h"
#include "documents/order_progress.h"
#include "documents/request_repeat.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vantri {

namespace {

[[noreturn]] void invalid(std::string message) { throw AppError("INVALID_INPUT", std::move(message)); }

struct OrderHeader {
    std::string doc_type;
    std::string status;
    std::string order_status;
    std::string doc_no;
    std::int64_t warehouse_id = 0;
    std::int64_t customer_id = 0;
    std::int64_t partner_id = 0;
    std::string customer;
    std::int64_t salesperson_id = 0;
    std::string remark;
};

OrderHeader read_order_header(sqlite3* db, std::int64_t order_id) {
    Stmt st(db, R"(SELECT doc_type, status, order_status, doc_no, warehouse_id, customer_id, partner_id, customer, salesperson_id, remark FROM doc_header WHERE id = ?;)");
    st.bind_int(1, order_id);
    if (!st.step()) throw AppError("NOT_FOUND", "订单不存在");
    return {st.column_text(0), st.column_text(1), st.column_text(2), st.column_text(3), st.column_int(4),
            st.column_int(5),  st.column_int(6),  st.column_text(7), st.column_int(8),  st.column_text(9)};
}

struct OrderLine {
    std::int64_t id = 0;
    std::int64_t item_id = 0;
    std::int64_t qty = 0;
    std::int64_t price_cents = 0;
    std::int64_t converted_qty = 0;
    std::int64_t tax_rate_bp = 0;  // the rate the order line was stored with
    bool price_includes_tax = false;
};

std::vector<OrderLine> read_order_lines(sqlite3* db, std::int64_t order_id) {
    Stmt st(db, R"(SELECT id, item_id, qty, price_cents, converted_qty, tax_rate_bp, price_includes_tax FROM doc_line WHERE doc_id = ? ORDER BY line_no;)");
    st.bind_int(1, order_id);
    std::vector<OrderLine> lines;
    while (st.step()) {
        lines.push_back({st.column_int(0), st.column_int(1), st.column_int(2), st.column_int(3), st.column_int(4),
                         st.column_int(5), st.column_int(6) != 0});
    }
    return lines;
}

// The order's type; only orders convert and close. `not_order` is the refusal's message.
const DocType& order_type(const std::string& code, const char* not_order) {
    const DocType* type = find_doc_type(code);
    if (type == nullptr || type->is_order != 1) invalid(not_order);
    return *type;
}

void require_convertible(const OrderHeader& order) {
    if (order.status != "APPROVED") throw AppError("INVALID_STATUS", "只有已确认的订单可以下推");
    if (order.order_status == "CONVERTED") throw AppError("INVALID_STATUS", "订单已全部下推");
    if (order.order_status == "CLOSED") throw AppError("INVALID_STATUS", "订单已关闭，不能再下推");
    if (order.order_status != "CONFIRMED") throw AppError("INVALID_STATUS", "请先确认订单");
}

// The new document's header: the order's counterparty, salesperson and remark, the
// requested warehouse (else the order's) and date.
DocInput converted_header(const OrderHeader& order, const DocType& order_kind, const DocType& target,
                          const OrderConvertInput& in) {
    DocInput out;
    out.doc_type = target.code;
    out.warehouse_id = in.warehouse_id >= 1 ? in.warehouse_id : order.warehouse_id;
    out.doc_date = in.doc_date;
    out.partner_id = order_kind.partner_kind == kPartnerCustomer ? order.customer_id : order.partner_id;
    out.partner = order.customer;
    out.salesperson_id = order.salesperson_id;
    out.remark = order.remark;
    return out;
}

std::string conversion_audit_detail(std::int64_t out_doc_id, const std::string& out_doc_no, std::int64_t qty) {
    return R"({"out_doc_id":)" + std::to_string(out_doc_id) + R"(,"out_doc_no":")" + out_doc_no + R"(","qty":")" +
           format_qty(qty) + R"("})";
}

}  // namespace

OrderConversion DocumentEngine::convert_order(std::int64_t order_id, const OrderConvertInput& in) {
    if (in.lines.empty()) invalid("请选择要下推的订单行");
    const std::string digest = in.request_id.empty() ? std::string() : conversion_request_digest(order_id, in);
    OrderConversion result;
    db_.write([&](sqlite3* c) {
        if (auto existing = find_by_request_id(c, in.request_id)) {
            require_same_request(existing->digest, digest, existing->doc.doc_no);
            result = {existing->doc.id, existing->doc.doc_no, read_order_header(c, order_id).order_status,
                      existing->doc.status, true};
            return;
        }
        const OrderHeader order = read_order_header(c, order_id);
        const DocType& order_kind = order_type(order.doc_type, "该单据不是订单");
        if (order_kind.convert_target.empty()) invalid("该订单未配置下推目标");
        require_convertible(order);
        const std::vector<OrderLine> order_lines = read_order_lines(c, order_id);
        const DocType* target = find_doc_type(order_kind.convert_target);
        if (target == nullptr) throw AppError("UNKNOWN_DOC_TYPE", "下推目标单据定义缺失: " + order_kind.convert_target);

        DocInput out = converted_header(order, order_kind, *target, in);
        std::vector<std::pair<std::int64_t, std::int64_t>> taken;  // (order line, qty)
        std::int64_t total = 0;
        for (const OrderConvertLine& want : in.lines) {
            const auto source = std::find_if(order_lines.begin(), order_lines.end(),
                                             [&](const OrderLine& l) { return l.id == want.order_line_id; });
            if (source == order_lines.end()) invalid("订单行不存在：" + std::to_string(want.order_line_id));
            if (want.qty < 1) invalid("下推数量必须大于 0");
            if (std::any_of(taken.begin(), taken.end(), [&](const auto& t) { return t.first == source->id; })) {
                invalid("同一订单行不能重复提交");
            }
            const std::int64_t remaining = source->qty - source->converted_qty;
            if (want.qty > remaining) {
                throw AppError("ORDER_QTY_EXCEEDED",
                               "下推数量超过订单剩余数量：" + format_qty(want.qty) + " > " + format_qty(remaining));
            }
            DocLineInput line;
            line.item_id = source->item_id;
            line.qty = want.qty;
            // A price given here is typed as the order line's was, at its rate.
            line.price_cents = want.price_cents >= 0 ? want.price_cents : source->price_cents;
            line.tax_rate_bp = source->tax_rate_bp;
            line.price_includes_tax = source->price_includes_tax;
            line.source_order_line_id = source->id;
            out.lines.push_back(line);
            taken.emplace_back(source->id, want.qty);
            total = checked_add(total, want.qty, "数量超出范围");
        }

        out.request_id = in.request_id;
        const ValidatedDoc v = validate_doc(c, out, *target, true, true);
        const CreatedDoc created = write_approved_document(c, *target, out, v, generate_id(), "", digest);
        for (const auto& [line_id, qty] : taken) {
            Stmt(c, R"(UPDATE doc_line SET converted_qty = converted_qty + ? WHERE id = ?;)")
                .bind_int(1, qty)
                .bind_int(2, line_id)
                .run();
        }
        result = {created.id, created.doc_no, settle_order_status(c, order_id), created.status, false};
        audit(c, "convert_order", "document", order_id, order.doc_no,
              conversion_audit_detail(created.id, created.doc_no, total));
    });
    return result;
}

void DocumentEngine::close_order(std::int64_t order_id) {
    db_.write([&](sqlite3* c) {
        const OrderHeader order = read_order_header(c, order_id);
        order_type(order.doc_type, "该单据不是销售订单");
        if (order.status != "APPROVED") throw AppError("INVALID_STATUS", "只有已确认的订单可以关闭");
        if (order.order_status == "CLOSED") return;
        if (order.order_status == "CONVERTED") throw AppError("INVALID_STATUS", "订单已全部转出，无需关闭");
        Stmt(c, R"(UPDATE doc_header SET order_status = 'CLOSED' WHERE id = ?;)").bind_int(1, order_id).run();
        audit(c, "close_order", "document", order_id, order.doc_no, "");
    });
}

}  // namespace vantri
