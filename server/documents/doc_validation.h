// The checks every save, change, approval and conversion of a document shares, on the
// connection of the caller's transaction. validate_doc checks a DocInput against its type
// and the master data and derives what is stored from it (ValidatedDoc); the first failure
// raises AppError and nothing has been written. Drafts pass false for both flags; approval
// and order conversion pass true (complete documents, partners created for the ledger).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "documents/doc_records.h"
#include "documents/doc_types.h"
#include "documents/line_amounts.h"

struct sqlite3;

namespace vantri {

struct ValidatedDoc {
    std::string doc_date;      // the input's date, or today when it is empty
    std::string biz_time;      // doc_date, a blank and the time of now_text
    std::string partner_name;  // the chosen record's name, else the input's partner text
    std::string partner_key;   // the counterparty key of receivables and payables
    std::string biz_category;  // normalize_biz_category of the input
    std::int64_t salesperson_id = 0;  // sales types only
    std::string salesperson_name;
    std::int64_t total_qty = 0;           // 0 for cost adjustments
    std::int64_t total_amount_cents = 0;  // within the money ceiling; cost adjustments: the sum of adjust_cents
    // What the document's lines come to with their tax (价税合计), however each price was
    // typed: what the partner owes. 0 for cost adjustments.
    std::int64_t total_with_tax_cents = 0;
};

// The rate, tax and net a goods line is stored with: its own rate when 0 or more, else
// its item's (0 when the item row is missing).
LineTax stored_line_tax(sqlite3* db, const DocLineInput& line);

// A stock count names each item on one line only: INVALID_INPUT "第 2 行与第 1 行是同一商品
// <code> <name>，请合并为一行".
ValidatedDoc validate_doc(sqlite3* db, const DocInput& in, const DocType& type, bool require_complete,
                          bool create_partner);

// INVALID_INPUT "请选择仓库" for 0; NOT_FOUND "仓库不存在或已停用" unless an enabled live
// warehouse has the id.
void require_active_warehouse(sqlite3* db, std::int64_t warehouse_id);

// Only other receipts and issues keep a category ("OTHER" when empty; INVALID_INPUT
// unless one of that type's words); every other type stores "".
std::string normalize_biz_category(const DocType& type, std::string_view category);

// A negative given version passes with a WARN line; otherwise it must equal the stored
// one, else VERSION_CONFLICT "单据已被他人修改，请刷新后重试".
void check_version(std::int64_t doc_id, std::int64_t stored, std::int64_t given, std::string_view action);

// An approval or reversal read at version `given` of a document that has since reached
// `status` (APPROVED or VOIDED, `stored` its version now), where the act no longer
// applies: VERSION_CONFLICT naming the present state and nobody, since the act that got
// there may be the caller's own whose answer was lost; otherwise nothing.
void check_act_not_done(std::string_view status, std::int64_t stored, std::int64_t given);

}  // namespace vantri
