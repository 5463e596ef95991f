/*
 * Builds the shared WHERE clause by starting from type and status and adding one bound condition
 * per filter value in use.
 */
#include "reports/trade_conditions.h"

namespace vantri {

SqlConditions trade_conditions(const std::string& doc_types, const ReportFilter& f, unsigned fields) {
    SqlConditions c;
    // The type list becomes part of the SQL text and is not bound, so pass fixed, quoted literals.
    c.where = " WHERE h.doc_type IN (" + doc_types + ") AND h.status = 'APPROVED'";
    if (!f.from.empty()) c.add("h.doc_date >= ?", f.from);
    if (!f.to.empty()) c.add("h.doc_date <= ?", f.to);
    // Needs both the report's field bit and a nonzero id.
    if ((fields & kFilterCustomer) && f.customer_id != 0) c.add("h.customer_id = ?", f.customer_id);
    if ((fields & kFilterSupplier) && f.supplier_id != 0) c.add("h.partner_id = ?", f.supplier_id);
    if ((fields & kFilterItem) && f.item_id != 0) c.add("l.item_id = ?", f.item_id);
    if ((fields & kFilterWarehouse) && f.warehouse_id != 0) c.add("h.warehouse_id = ?", f.warehouse_id);
    if ((fields & kFilterSalesperson) && f.salesperson_id != 0) c.add("h.salesperson_id = ?", f.salesperson_id);
    return c;
}

}  // namespace vantri
