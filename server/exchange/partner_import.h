// The supplier and customer rows of a master-data import, one code path for both kinds:
// validate_partner_rows checks every row against the snapshot of the kind's records and
// collects every problem without touching the database; write_partner_rows writes rows
// that passed, inside the import's write transaction. A row is matched by code within its
// own table only. Customers add the credit limit, compared with the limit in effect that
// the checks read: only a cell that differs from it is written (customer_service.h).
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
    // Customers: the limit in effect (its final partner's, else its own column's) and the
    // partner holding it (the customer's own id while it has no partner row).
    std::int64_t credit_limit_cents = 0;
    std::int64_t limit_holder = 0;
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
// a name are reported as "新增<label>时不能为空", and rows of customers whose limit one
// partner holds (a merged group) that give two different limits as "与第 N 行同属合并后的
// 同一单位，信用额度应一致". The rows point into `records`.
std::vector<PartnerImportRow> validate_partner_rows(const SheetTable& sheet, const ColumnMap& columns,
                                                    const std::vector<PartnerRecord>& records,
                                                    ImportReport& report, std::string_view label);

// Updates matched records and inserts new ones in sheet order and counts them in `report`;
// a matched row that changes nothing (master_cells.h) is neither written nor counted.
// A matched record is written as it is stored at this moment with only the row's given
// cells changed, so an edit saved since the checks survives in every other field; one
// deleted or given another code since then is NOT_FOUND "记录不存在或已删除"; a new row's
// code taken since then is DUPLICATE_CODE naming the row (import_holders.h). A customer's
// limit is written (set_customer_credit_limit) only for a new customer (the given limit,
// else 0) and for a matched one whose cell gives a limit other than the one in effect when
// the rows were checked; an empty cell or that limit leaves the limit as it is now, even
// when another user changed it or undid a merge since the checks. A limit to write for a
// customer merged into another one, or freed by an undo, since the checks is refused:
// IMPORT_CHANGED "第 N 行：" and the reason. Raises the data layer's AppError, which rolls
// the import back.
void write_partner_rows(sqlite3* conn, const std::vector<PartnerImportRow>& rows, MasterKind kind,
                        ImportReport& report);

}  // namespace vantri
