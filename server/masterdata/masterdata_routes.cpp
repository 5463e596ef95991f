// masterdata_routes: the generated families, then the hand-written master-data
// routes. Registration order matters: for each method the first pattern that matches
// the whole path answers.
#include "masterdata/route_registrars.h"

#include "http/request_params.h"
#include "http/route_helpers.h"
#include "masterdata/crud_routes.h"
#include "masterdata/form_base.h"
#include "masterdata/gen/master_tables.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/item_categories.h"
#include "masterdata/item_list.h"
#include "masterdata/item_service.h"
#include "masterdata/masterdata_services.h"

#include <optional>
#include <string>
#include <vector>

namespace vantri {

namespace {

// Keeps the order of the given rows. The list starts as an array, so an item without barcodes
// answers {"barcodes": []} and not null; one primary row "690" answers {"barcodes": [{"barcode":
// "690", "primary": true}]}.
nlohmann::json barcodes_answer(const std::vector<ItemBarcodeRow>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const ItemBarcodeRow& row : rows) list.push_back({{"barcode", row.barcode}, {"primary", row.is_primary}});
    return {{"barcodes", std::move(list)}};
}

// The members of a category body; absent members take their defaults, not stored values.
// `base` is what a form showed (form_base.h).
struct CategoryInput {
    std::int64_t parent_id = 0;
    std::string name;
    std::int64_t sort_order = 0;
    bool status = true;
    nlohmann::json base;
};

// Shared by create and update. A body of {"name": "A"} yields parent 0, sort order 0 and status
// true, and an update passes these on like entered values, so a client has to send every member it
// wants kept.
CategoryInput category_input(const httplib::Request& req) {
    const nlohmann::json body = parse_json_body(req);
    // Comes before the reads below, which look members up by key and so need an object.
    require_json_object(body);
    CategoryInput in;
    read_json_field(body, "parent_id", in.parent_id);
    read_json_field(body, "name", in.name);
    read_json_field(body, "sort_order", in.sort_order);
    read_json_field(body, "status", in.status);
    // Taken from the same body for both callers, but only the PUT handler passes it on.
    in.base = form_base_of(body);
    return in;
}

// The category list as GET answers it: each category with its full name, depth and item count.
nlohmann::json categories_json(const std::vector<ItemCategoryRow>& rows) {
    // Worked out from the whole list in one call; the loop pairs the results by index, so there
    // must be one name per row, in the same order.
    const std::vector<std::string> full_names = category_full_names(rows);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) list.push_back(category_to_json(rows[i], full_names[i]));
    return list;
}

// The category's object as a fresh list gives it; null when the list does not hold it.
nlohmann::json listed_category(const ItemCategoryService& categories, std::int64_t id) {
    // Builds the whole list to pick one entry, so that a save answers with the same full name,
    // depth and item count as the next GET. The loop keeps the temporary array alive, and its
    // elements are not const, so the match can be moved out.
    for (nlohmann::json& category : categories_json(categories.list())) {
        if (category["id"] == id) return std::move(category);
    }
    // Becomes a JSON null, which the callers test with is_null().
    return nullptr;
}

void add_item_list_routes(RouteList& routes, Db& db) {
    routes.push_back(
        {Method::Get, "/api/items", "item.read", [&db](const httplib::Request& req, httplib::Response& res) {
             send_json_text(res, list_items(db, item_list_filter(req)));
         }});
    // Patterns must match the whole path, so /api/items/7/barcodes is not taken by a pattern that
    // ends after the id.
    routes.push_back({Method::Put, R"(/api/items/(\d+)/barcodes)", "item.write",
                      [&db](const httplib::Request& req, httplib::Response& res) {
                          const std::int64_t id = path_id(req);
                          const std::optional<BarcodeListEdit> edit = barcode_list_edit_of(parse_json_body(req));
                          // Raised before the replacement, so a body without a usable barcode
                          // array changes nothing.
                          if (!edit) throw AppError("INVALID_INPUT", "barcodes 应为条码数组");
                          replace_item_barcodes(db, id, edit->sent, edit->shown);
                          // Reads the barcodes again after the replacement instead of echoing the
                          // request.
                          send_json(res, barcodes_answer(item_barcodes(db, id)));
                      }});
}

void add_category_routes(RouteList& routes, Db& db) {
    routes.push_back(
        {Method::Get, "/api/item-categories", "item.read", [&db](const httplib::Request&, httplib::Response& res) {
             send_json(res, categories_json(ItemCategoryService(db).list()));
         }});
    routes.push_back({Method::Post, "/api/item-categories", "item.write",
                      [&db](const httplib::Request& req, httplib::Response& res) {
                          const CategoryInput in = category_input(req);
                          ItemCategoryService categories(db);
                          const ItemCategoryRow row =
                              categories.create(in.parent_id, in.name, in.sort_order, in.status);
                          nlohmann::json answer = listed_category(categories, row.id);
                          // The create has already succeeded here, so a category missing from the
                          // fresh list (removed meanwhile, say) is still answered as a success,
                          // with its own name standing in for the full name.
                          send_json(res, answer.is_null() ? category_to_json(row, row.name) : answer);
                      }});
    routes.push_back({Method::Put, R"(/api/item-categories/(\d+))", "item.write",
                      [&db](const httplib::Request& req, httplib::Response& res) {
                          const std::int64_t id = path_id(req);
                          const CategoryInput in = category_input(req);
                          ItemCategoryService categories(db);
                          categories.update(id, in.parent_id, in.name, in.sort_order, in.status, in.base);
                          nlohmann::json answer = listed_category(categories, id);
                          // With no created row at hand as in the POST handler, the fallback
                          // carries the id alone, for example {"id": 7}.
                          send_json(res, answer.is_null() ? nlohmann::json{{"id", id}} : answer);
                      }});
    routes.push_back({Method::Delete, R"(/api/item-categories/(\d+))", "item.write",
                      [&db](const httplib::Request& req, httplib::Response& res) {
                          ItemCategoryService(db).remove(path_id(req));
                          // Reached only when remove returns normally; an exception from it skips
                          // this answer.
                          send_json(res, {{"ok", true}});
                      }});
}

}  // namespace

// The handlers of the last two calls hold a reference to services.db, so that object must outlive
// the returned list.
RouteList masterdata_routes(MasterdataServices& services) {
    RouteList routes;
    add_crud_routes<gen::kItemTable>(routes, services.items);
    add_crud_routes<gen::kWarehouseTable>(routes, services.warehouses);
    add_crud_routes<gen::kSupplierTable>(routes, services.suppliers);
    add_crud_routes<gen::kCustomerTable>(routes, services.customers);
    add_crud_routes<gen::kUnitTable>(routes, services.units);
    add_crud_routes<gen::kEmployeeTable>(routes, services.employees);
    add_crud_routes<gen::kFundAccountTable>(routes, services.fund_accounts);
    // Comes after the generated item routes, so a generated GET on /api/items would answer first
    // and hide the filtered list; an empty read permission in a description keeps that route from
    // being registered.
    add_item_list_routes(routes, services.db);
    add_category_routes(routes, services.db);
    return routes;
}

}  // namespace vantri
