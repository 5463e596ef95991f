// The supplier and customer rows of a master-data import, one code path for both kinds:
// validate_partner_rows checks every row against the snapshot of the kind's records and
// collects every problem without touching the database; write_partner_rows writes rows
// that passed, inside the import's write transaction. A row is matched by code within its
// own table only. Customers add the credit limit, which is written to the customer row and
// to its partner (the limit the sales credit check reads), kept when the cell is empty.
#pragma once

#include "exchange/column_map.h"
#include "exchange/import_report.h"
#include "masterdata/master_io.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct PartnerRecord {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::string contact;
    std::string phone;
    std::string tax_no;
    std::string address;
    bool status = true;
    bool is_deleted = false;
    std::int64_t credit_limit_cents = 0;  // customers: the partner's limit when it has one
};

struct PartnerImportRow {
    int row = 0;
    std::string code;
    const PartnerRecord* match = nullptr;  // none: a new record
    std::optional<std::string> name;
    std::optional<std::string> contact;
    std::optional<std::string> phone;
    std::optional<std::string> tax_no;
    std::optional<std::int64_t> credit_limit_cents;
    std::optional<std::string> address;
    std::optional<bool> status;
};

// Every record of the kind's table ordered by code, deleted ones included. `kind` is
// supplier or customer.
std::vector<PartnerRecord> load_partners(const Db& db, MasterKind kind);

// One entry per sheet row, in sheet order; problems go into `report`, new records without
// a name are reported as "新增<label>时不能为空". The rows point into `records`.
std::vector<PartnerImportRow> validate_partner_rows(const SheetTable& sheet, const ColumnMap& columns,
                                                    const std::vector<PartnerRecord>& records,
                                                    ImportReport& report, std::string_view label);

// Updates matched records and inserts new ones in sheet order and counts them in `report`.
// A matched record is written as it is stored at this moment with only the row's given
// cells changed, so an edit saved since the checks survives in every other field; one
// deleted or given another code since then is NOT_FOUND "记录不存在或已删除"; a new row's
// code taken since then is DUPLICATE_CODE naming the row (import_holders.h). For
// customers each row's limit (given, else the one stored now, 0 for a new customer) then
// goes to both halves of the mirror through set_customer_credit_limit; a customer merged
// into another one gets a limit written only when its row gives one other than the limit
// in effect (its final partner's). Raises the data layer's AppError, which rolls the
// import back.
void write_partner_rows(sqlite3* conn, const std::vector<PartnerImportRow>& rows, MasterKind kind,
                        ImportReport& report);

}  // namespace vantri
