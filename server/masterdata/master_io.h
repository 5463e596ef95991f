// The master-data kinds that can be imported, exported and given an import template, the
// one table from which their routes are made, and the hooks through which the exchange
// subsystem supplies those routes' handlers and its opening-balance routes.
// The exchange subsystem builds on master data (its import writes items, suppliers and
// customers), so master data cannot call it directly: the exchange code fills
// master_io_hooks() once at start-up, before the routes are registered, and
// register_masterdata_routes uses what is there. An empty hook registers nothing, so
// until the exchange subsystem is present its paths answer as unknown paths do.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include <httplib.h>

namespace vantri {

struct Services;

enum class MasterKind { item = 0, supplier = 1, customer = 2 };

struct MasterIoEntity {
    MasterKind kind;
    const char* base_path;
    const char* write_permission;
    const char* read_permission;
    const char* file_stem;
    const char* label;
};

inline constexpr std::array<MasterIoEntity, 3> kMasterIoEntities{{
    {MasterKind::item, "/api/items", "item.write", "item.read", "items", "商品"},
    {MasterKind::supplier, "/api/suppliers", "supplier.write", "supplier.read", "suppliers", "供应商"},
    {MasterKind::customer, "/api/customers", "customer.write", "customer.read", "customers", "客户"},
}};

struct MasterIoHooks {
    // POST base path + "/import": the raw workbook in, the import report out.
    std::function<httplib::Server::Handler(Services&, MasterKind)> master_import_route;
    // GET base path + "/export": the kind's records as CSV or XLSX.
    std::function<httplib::Server::Handler(Services&, MasterKind, std::string_view label, std::string_view file_stem)>
        master_export_route;
    // GET base path + "/template": an empty import workbook.
    std::function<httplib::Server::Handler(Services&, MasterKind, std::string_view label)> master_template_route;
    // The opening-balance routes, registered after the master-data routes.
    std::function<void(httplib::Server&, Services&)> register_opening_routes;
};

// The process's hooks; written at start-up before any route is registered, only read
// afterwards.
MasterIoHooks& master_io_hooks();

}  // namespace vantri
