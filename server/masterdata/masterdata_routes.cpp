// register_masterdata_routes: the generated families, then the hand-written master-data
// routes. Registration order matters: for each method the first pattern that matches
// the whole path answers.
#include "masterdata/route_registrars.h"

#include "http/route_helpers.h"
#include "masterdata/crud_routes.h"
#include "masterdata/item_barcodes.h"
#include "masterdata/item_categories.h"
#include "masterdata/item_list.h"
#include "masterdata/json_fields.h"
#include "masterdata/gen/master_tables.h"
#include "masterdata/masterdata_services.h"

#include <string>
#include <vector>

namespace vantri {

namespace {

std::vector<std::string> barcodes_of(const nlohmann::json& body) {
    if (!body.is_object() || !body.contains("barcodes") || !body["barcodes"].is_array()) {
        throw AppError("INVALID_INPUT", "barcodes 应为条码数组");
    }
    std::vector<std::string> barcodes;
    for (const nlohmann::json& entry : body["barcodes"]) {
        if (!entry.is_string()) throw AppError("INVALID_INPUT", "barcodes 只能包含字符串");
        barcodes.push_back(entry.get<std::string>());
    }
    return barcodes;
}

nlohmann::json barcodes_answer(const std::vector<ItemBarcodeRow>& rows) {
    nlohmann::json list = nlohmann::json::array();
    for (const ItemBarcodeRow& row : rows) list.push_back({{"barcode", row.barcode}, {"primary", row.is_primary}});
    return {{"barcodes", std::move(list)}};
}

// The members of a category body; absent members take their defaults, not stored values.
struct CategoryInput {
    std::int64_t parent_id = 0;
    std::string name;
    std::int64_t sort_order = 0;
    bool status = true;
};

CategoryInput category_input(const httplib::Request& req) {
    const nlohmann::json body = parse_json_body(req);
    require_json_object(body);
    CategoryInput in;
    read_json_field(body, "parent_id", in.parent_id);
    read_json_field(body, "name", in.name);
    read_json_field(body, "sort_order", in.sort_order);
    read_json_field(body, "status", in.status);
    return in;
}

// The category list as GET answers it: each category with its full name, depth and item count.
nlohmann::json categories_json(const std::vector<ItemCategoryRow>& rows) {
    const std::vector<std::string> full_names = category_full_names(rows);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size(); ++i) list.push_back(category_to_json(rows[i], full_names[i]));
    return list;
}

// The category's object as a fresh list gives it; null when the list does not hold it.
nlohmann::json listed_category(const ItemCategoryService& categories, std::int64_t id) {
    for (nlohmann::json& category : categories_json(categories.list())) {
        if (category["id"] == id) return std::move(category);
    }
    return nullptr;
}

void register_item_list_routes(httplib::Server& server, Db& db) {
    server.Get("/api/items", guard("item.read", [&db](const httplib::Request& req, httplib::Response& res) {
                   send_json_text(res, list_items(db, item_list_filter(req)));
               }));
    server.Put(R"(/api/items/(\d+)/barcodes)",
               guard("item.write", [&db](const httplib::Request& req, httplib::Response& res) {
                   const std::int64_t id = path_id(req);
                   replace_item_barcodes(db, id, barcodes_of(parse_json_body(req)));
                   send_json(res, barcodes_answer(item_barcodes(db, id)));
               }));
}

void register_category_routes(httplib::Server& server, Db& db) {
    server.Get("/api/item-categories", guard("item.read", [&db](const httplib::Request&, httplib::Response& res) {
                   send_json(res, categories_json(ItemCategoryService(db).list()));
               }));
    server.Post("/api/item-categories", guard("item.write", [&db](const httplib::Request& req, httplib::Response& res) {
                    const CategoryInput in = category_input(req);
                    ItemCategoryService categories(db);
                    const ItemCategoryRow row = categories.create(in.parent_id, in.name, in.sort_order, in.status);
                    nlohmann::json answer = listed_category(categories, row.id);
                    send_json(res, answer.is_null() ? category_to_json(row, row.name) : answer);
                }));
    server.Put(R"(/api/item-categories/(\d+))",
               guard("item.write", [&db](const httplib::Request& req, httplib::Response& res) {
                   const std::int64_t id = path_id(req);
                   const CategoryInput in = category_input(req);
                   ItemCategoryService categories(db);
                   categories.update(id, in.parent_id, in.name, in.sort_order, in.status);
                   nlohmann::json answer = listed_category(categories, id);
                   send_json(res, answer.is_null() ? nlohmann::json{{"id", id}} : answer);
               }));
    server.Delete(R"(/api/item-categories/(\d+))",
                  guard("item.write", [&db](const httplib::Request& req, httplib::Response& res) {
                      ItemCategoryService(db).remove(path_id(req));
                      send_json(res, {{"ok", true}});
                  }));
}

}  // namespace

void register_masterdata_routes(httplib::Server& server, MasterdataServices& services) {
    register_crud_routes<gen::kItemTable>(server, services.items);
    register_crud_routes<gen::kWarehouseTable>(server, services.warehouses);
    register_crud_routes<gen::kSupplierTable>(server, services.suppliers);
    register_crud_routes<gen::kCustomerTable>(server, services.customers);
    register_crud_routes<gen::kUnitTable>(server, services.units);
    register_crud_routes<gen::kEmployeeTable>(server, services.employees);
    register_crud_routes<gen::kFundAccountTable>(server, services.fund_accounts);
    register_item_list_routes(server, services.db);
    register_category_routes(server, services.db);
}

}  // namespace vantri
