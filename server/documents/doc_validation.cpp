/*
 * Decides whether a document may be stored and derives the values stored with it: date, partner,
 * category, salesperson and totals. validate_doc runs the header checks first, then sends each
 * line to the cost-adjustment or the goods check, adds up the totals and finally resolves the
 * partner key. The helpers read master data on the connection they are given and throw at the
 * first failure, so the caller's transaction has to undo whatever it wrote before. The two version
 * checks stand apart: operations that change a stored document call them before validating it.
 */
#include "documents/doc_validation.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/logger.h"
#include "core/money.h"
#include "core/text/calendar.h"
#include "core/text/time_text.h"
#include "core/text/utf8_text.h"
#include "documents/stock_moves.h"
#include "masterdata/partner_identity.h"
#include "masterdata/partner_key.h"

#include <algorithm>
#include <unordered_map>

namespace vantri {

namespace {

// Both limits count code points, not bytes: 200 common Chinese characters fit although they take
// 600 bytes in UTF-8.
constexpr std::size_t kRemarkMax = 200;
constexpr std::size_t kAdjustReasonMax = 100;

// Marked noreturn so that a function with a result, such as normalize_biz_category, may end in a
// call of it.
[[noreturn]] void invalid(std::string message) { throw AppError("INVALID_INPUT", std::move(message)); }

bool is_sales_type(std::string_view code) {
    return code == "SAL_ORDER" || code == "SAL_OUT" || code == "SAL_RET";
}

// The counterparty record's name; NOT_FOUND when it is missing, disabled or deleted.
std::string partner_record_name(sqlite3* db, int partner_kind, std::int64_t id) {
    // Any kind other than customer is looked up among the suppliers, kPartnerNone included.
    const bool customer = partner_kind == kPartnerCustomer;
    Stmt st(db, customer ? R"(SELECT name FROM customer WHERE id = ? AND status = 1 AND is_deleted = 0;)"
                         : R"(SELECT name FROM supplier WHERE id = ? AND status = 1 AND is_deleted = 0;)");
    st.bind_int(1, id);
    if (!st.step()) throw AppError("NOT_FOUND", customer ? "客户不存在或已停用" : "供应商不存在或已停用");
    return st.column_text(0);
}

void require_active_item(sqlite3* db, std::int64_t item_id) {
    Stmt st(db, R"(SELECT 1 FROM item WHERE id = ? AND status = 1 AND is_deleted = 0;)");
    st.bind_int(1, item_id);
    if (!st.step()) throw AppError("NOT_FOUND", "商品不存在或已停用");
}

// Such a line changes value alone: quantity and price must be 0, and the amount may have either
// sign.
void check_cost_adjust_line(sqlite3* db, const DocLineInput& line) {
    if (line.warehouse_id == 0) invalid("成本调整单需逐行指定仓库");
    require_active_warehouse(db, line.warehouse_id);
    if (line.qty != 0 || line.price_cents != 0) invalid("成本调整单不改数量与单价");
    if (line.adjust_cents == 0) invalid("调整金额不能为 0");
    if (line.adjust_reason.empty()) invalid("请填写调整原因");
    if (count_code_points(line.adjust_reason) > kAdjustReasonMax) invalid("调整原因最多 100 个字符");
    require_active_item(db, line.item_id);
}

void check_goods_line(sqlite3* db, const DocLineInput& line, int stock_kind) {
    // A count may find 0 left, while any other goods line must move something.
    if (stock_kind == kStockCount) {
        if (line.qty < 0) invalid("实盘数量不能为负数");
    } else if (line.qty < 1) {
        invalid("数量必须大于 0");
    }
    if (line.price_cents < 0) invalid("单价不能为负数");
    // A negative rate passes because it stands for the item's own rate, which stored_line_tax
    // looks up.
    if (line.tax_rate_bp > 10'000) invalid("税率不能超过 100%");

    // The LEFT JOIN keeps an item without a unit row; it gets 0 decimals and so takes whole
    // quantities only.
    Stmt st(db, R"(SELECT i.unit, COALESCE(u.qty_decimals, 0) FROM item i LEFT JOIN unit u ON u.id = i.unit_id WHERE i.id = ? AND i.status = 1 AND i.is_deleted = 0;)");
    st.bind_int(1, line.item_id);
    if (!st.step()) throw AppError("NOT_FOUND", "商品不存在或已停用");
    const std::int64_t decimals = st.column_int(1);
    const std::int64_t d = std::max<std::int64_t>(decimals, 0);
    // Quantities are whole numbers of ten-thousandths, and step is the smallest amount the unit
    // can show. With 2 decimals step is 100, so 12300 (1.23) passes and 12345 is refused; with 0
    // decimals it is 10000. From 4 decimals on no stored quantity can be too fine.
    if (d <= 3) {
        std::int64_t step = 1;
        for (std::int64_t i = d; i < 4; ++i) step *= 10;
        if (line.qty % step != 0) {
            invalid("数量小数位超过单位「" + st.column_text(0) + "」的精度（" + std::to_string(decimals) + " 位）");
        }
    }
}

// A count books counted − book once per line against the balance the line meets, so an
// item counted on two lines would be booked twice over: each item may have one line.
void require_distinct_count_items(sqlite3* db, const std::vector<DocLineInput>& lines) {
    std::unordered_map<std::int64_t, std::size_t> first_line;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto [it, fresh] = first_line.try_emplace(lines[i].item_id, i + 1);
        if (fresh) continue;
        invalid("第 " + std::to_string(i + 1) + " 行与第 " + std::to_string(it->second) + " 行是同一商品 " +
                item_label(db, lines[i].item_id) + "，请合并为一行");
    }
}

}  // namespace

LineTax stored_line_tax(sqlite3* db, const DocLineInput& line) {
    std::int64_t rate = line.tax_rate_bp;
    if (rate < 0) {
        Stmt item_rate(db, R"(SELECT tax_rate_bp FROM item WHERE id = ?;)");
        item_rate.bind_int(1, line.item_id);
        rate = item_rate.step() ? item_rate.column_int(0) : 0;
    }
    return line_tax(line_amount_cents(line.qty, line.price_cents), rate, line.price_includes_tax);
}

void require_active_warehouse(sqlite3* db, std::int64_t warehouse_id) {
    if (warehouse_id == 0) invalid("请选择仓库");
    Stmt st(db, R"(SELECT 1 FROM warehouse WHERE id = ? AND status = 1 AND is_deleted = 0;)");
    st.bind_int(1, warehouse_id);
    if (!st.step()) throw AppError("NOT_FOUND", "仓库不存在或已停用");
}

std::string normalize_biz_category(const DocType& type, std::string_view category) {
    const bool inbound = type.code == "OTH_IN";
    if (!inbound && type.code != "OTH_OUT") return "";
    const std::string value = category.empty() ? "OTHER" : std::string(category);
    // OPENING belongs to receipts alone, USAGE and LOSS to issues alone; GIFT and OTHER serve
    // both.
    if (inbound) {
        if (value == "GIFT" || value == "OTHER" || value == "OPENING") return value;
        invalid("其他入库的业务类型只能是赠品、期初或其他");
    }
    if (value == "GIFT" || value == "OTHER" || value == "USAGE" || value == "LOSS") return value;
    invalid("其他出库的业务类型只能是赠品、领用、报损或其他");
}

void check_version(std::int64_t doc_id, std::int64_t stored, std::int64_t given, std::string_view action) {
    // Version 0 is a real one, that of a new draft, so the test is for a negative number and not
    // for 0.
    if (given < 0) {
        log_message(LogLevel::WARN, "单据更新未带 version，按无版本校验放行: doc_id=" + std::to_string(doc_id) +
                                        " action=" + std::string(action));
        return;
    }
    if (given != stored) throw AppError("VERSION_CONFLICT", "单据已被他人修改，请刷新后重试");
}

void check_act_not_done(std::string_view status, std::int64_t stored, std::int64_t given) {
    // With the current version, or in another status, the caller's own checks go on and give their
    // usual error.
    if (given < 0 || given == stored) return;
    if (status == "APPROVED") throw AppError("VERSION_CONFLICT", "单据已审核，当前状态：已审核，请刷新后查看");
    if (status == "VOIDED") throw AppError("VERSION_CONFLICT", "单据已反审核，当前状态：已作废，请刷新后查看");
}

ValidatedDoc validate_doc(sqlite3* db, const DocInput& in, const DocType& type, bool require_complete,
                          bool create_partner) {
    // A cost adjustment names a warehouse on each line, so the header's is not checked.
    const bool cost_adjust = type.stock_kind == kStockCostAdjust;
    if (!cost_adjust) require_active_warehouse(db, in.warehouse_id);
    if (type.stock_kind == kStockTransfer) {
        if (in.target_warehouse_id == 0) invalid("请选择调入仓库");
        if (in.target_warehouse_id == in.warehouse_id) invalid("调出仓库与调入仓库不能相同");
        require_active_warehouse(db, in.target_warehouse_id);
    }
    // A draft may be saved without lines, except a cost adjustment.
    if ((require_complete || cost_adjust) && in.lines.empty()) invalid("请至少录入一行明细");
    if (require_complete && (type.code == "PUR_IN" || type.code == "PUR_RET") && in.partner_id == 0 &&
        in.partner.empty()) {
        invalid("采购单据必须选择供应商");
    }
    if (count_code_points(in.remark) > kRemarkMax) invalid("单据备注最多 " + std::to_string(kRemarkMax) + " 个字符");

    ValidatedDoc v;
    // The date becomes part of the document number, which later names files: only a
    // real calendar day passes.
    v.doc_date = in.doc_date.empty() ? today_text() : in.doc_date;
    if (!is_calendar_date(v.doc_date)) invalid("单据日期格式应为 YYYY-MM-DD");
    v.biz_time = v.doc_date + " " + now_text().substr(11);

    v.partner_name = in.partner;
    v.biz_category = normalize_biz_category(type, in.biz_category);

    // On other types a salesperson id is dropped without an error, and v keeps 0 and an empty
    // name.
    if (is_sales_type(type.code) && in.salesperson_id != 0) {
        Stmt st(db, R"(SELECT name FROM employee WHERE id = ? AND is_deleted = 0;)");
        st.bind_int(1, in.salesperson_id);
        if (!st.step()) throw AppError("NOT_FOUND", "业务员不存在或已删除");
        v.salesperson_id = in.salesperson_id;
        v.salesperson_name = st.column_text(0);
    }
    if (in.partner_id != 0) v.partner_name = partner_record_name(db, type.partner_kind, in.partner_id);

    for (const DocLineInput& line : in.lines) {
        if (line.item_id == 0) invalid("明细行未选择商品");
        if (cost_adjust) {
            check_cost_adjust_line(db, line);
            v.total_amount_cents = checked_add(v.total_amount_cents, line.adjust_cents);
        } else {
            check_goods_line(db, line, type.stock_kind);
            v.total_qty = checked_add(v.total_qty, line.qty, "数量超出范围");
            v.total_amount_cents =
                checked_add(v.total_amount_cents, line_amount_cents(line.qty, line.price_cents));
            // The amount above is quantity times the typed price, whichever way tax is meant. Net
            // plus tax gives the owed sum for prices with and without tax alike.
            const LineTax tax = stored_line_tax(db, line);
            v.total_with_tax_cents = checked_add(v.total_with_tax_cents, checked_add(tax.net_cents, tax.tax_cents));
        }
    }
    if (type.stock_kind == kStockCount) require_distinct_count_items(db, in.lines);
    // checked_add guards the running sums; the ceiling is tested on the finished totals, so lines
    // of opposite sign may offset each other first.
    require_money_in_range(v.total_amount_cents);
    require_money_in_range(v.total_with_tax_cents);

    const int side = type.partner_kind == kPartnerCustomer ? kCustomerSide : kSupplierSide;
    // Kept last because it may create a partner when create_partner is set, which must not happen
    // for a document that a check above refuses.
    v.partner_key = partner_key(db, side, in.partner_id, v.partner_name, create_partner);
    return v;
}

}  // namespace vantri
