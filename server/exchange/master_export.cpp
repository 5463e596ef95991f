/*
 * Turns live records into a table of text cells under the import's own captions. export_master
 * starts from the empty template and lets one row builder per kind append to it, so both share the
 * same header. Each builder lists its cells in the order of master_columns, and nothing here
 * checks that the two agree.
 */
#include "exchange/master_export.h"

#include "exchange/import_values.h"
#include "exchange/item_records.h"
#include "exchange/master_columns.h"
#include "masterdata/customer_service.h"
#include "masterdata/master_dao.h"

#include <unordered_map>

namespace vantri {

namespace {

void add_item_rows(Db& db, MasterFileTable& table) {
    const CategoryIndex categories = build_category_index(db);
    std::unordered_map<std::int64_t, std::string> barcodes;
    // load_items supplies only the barcode text; the rows themselves come from the DAO list below,
    // and the two are joined by item id.
    for (const ItemRecord& item : load_items(db)) barcodes.emplace(item.id, joined_barcodes(item));
    for (const gen::ItemRow& item : MasterDao<gen::kItemTable>(db).list()) {
        // An id that load_items did not return gets an empty barcode cell, because the map's
        // operator[] creates one. A rate of 1300 basis points is written as 13.00.
        table.rows.push_back({item.code, item.name, item.spec, item.unit, categories.path_of(item.category_id),
                              barcodes[item.id], format_hundredths(item.tax_rate_bp), yes_no_text(item.status)});
    }
}

void add_supplier_rows(Db& db, MasterFileTable& table) {
    for (const gen::SupplierRow& s : MasterDao<gen::kSupplierTable>(db).list()) {
        table.rows.push_back({s.code, s.name, s.contact, s.phone, s.tax_no, s.address, yes_no_text(s.status)});
    }
}

// The limit in effect, as the customer list shows it: a customer merged into another one
// carries the limit of the partner it was merged into, so the file imports back unchanged.
void add_customer_rows(Db& db, MasterFileTable& table) {
    for (const gen::CustomerRow& c : CustomerService(db).list()) {
        table.rows.push_back({c.code, c.name, c.contact, c.phone, c.tax_no, format_hundredths(c.credit_limit_cents),
                              c.address, yes_no_text(c.status)});
    }
}

}  // namespace

MasterFileTable master_template(MasterKind kind) { return MasterFileTable{master_columns(kind), {}}; }

MasterFileTable export_master(Db& db, MasterKind kind) {
    MasterFileTable table = master_template(kind);
    switch (kind) {
        case MasterKind::supplier: add_supplier_rows(db, table); break;
        case MasterKind::customer: add_customer_rows(db, table); break;
        default: add_item_rows(db, table); break;
    }
    return table;
}

}  // namespace vantri
