#include "reports/trade_conditions.h"

namespace vantri {

SqlConditions trade_conditions(const std::string& doc_types, const ReportFilter& f, unsigned fields) {
    SqlConditions c;
    c.where = " WHERE h.doc_type IN (" + doc_types + ") AND h.status = 'APPROVED'";
    if (!f.from.empty()) c.add("h.doc_date >= ?", f.from);
    if (!f.to.empty()) c.add("h.doc_date <= ?", f.to);
    if ((fields & kFilterCustomer) && f.customer_id != 0) c.add("h.customer_id = ?", f.customer_id);
    if ((fields & kFilterSupplier) && f.supplier_id != 0) c.add("h.partner_id = ?", f.supplier_id);
    if ((fields & kFilterItem) && f.item_id != 0) c.add("l.item_id = ?", f.item_id);
    if ((fields & kFilterWarehouse) && f.warehouse_id != 0) c.add("h.warehouse_id = ?", f.warehouse_id);
    if ((fields & kFilterSalesperson) && f.salesperson_id != 0) c.add("h.salesperson_id = ?", f.salesperson_id);
    return c;
}

std::string trade_lines_sql(const std::string& columns, const std::string& filter_joins, const std::string& row_joins,
                            const SqlConditions& c, bool page) {
    static const std::string kLines = " FROM doc_header h JOIN doc_line l ON l.doc_id = h.id";
    static const std::string kOrder = " ORDER BY h.doc_date, h.doc_no, l.id";
    if (!page) return "SELECT " + columns + kLines + filter_joins + row_joins + c.where + kOrder + " LIMIT ? OFFSET ?;";
    return "SELECT " + columns + " FROM (SELECT h.id AS page_doc, l.id AS page_line" + kLines + filter_joins + c.where + kOrder +
           " LIMIT ? OFFSET ?) p JOIN doc_header h ON h.id = p.page_doc JOIN doc_line l ON l.id = p.page_line" + filter_joins +
           row_joins + kOrder + ";";
}

}  // namespace vantri
