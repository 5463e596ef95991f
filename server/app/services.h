// Services: every service object of the server, built once by the start-up code over
// the one Db and handed by reference to HttpServer and to every route registrar. Not
// copied or moved; it outlives the HTTP server. Each subsystem's services join it as
// that subsystem is built.
#pragma once

#include "core/db.h"
#include "core/settings.h"
#include "http/user_service.h"
#include "masterdata/customer_service.h"
#include "masterdata/gen/employee_service.h"
#include "masterdata/gen/fund_account_service.h"
#include "masterdata/gen/item_service.h"
#include "masterdata/gen/supplier_service.h"
#include "masterdata/gen/unit_service.h"
#include "masterdata/gen/warehouse_service.h"

#include <filesystem>

namespace vantri {

struct Services {
    explicit Services(Db& database)
        : db(&database),
          items(database),
          warehouses(database),
          suppliers(database),
          customers(database),
          units(database),
          employees(database),
          fund_accounts(database),
          settings(database),
          users(database) {}
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    Db* db;
    std::filesystem::path configured_backups_dir;  // set by the start-up code
    gen::ItemService items;
    gen::WarehouseService warehouses;
    gen::SupplierService suppliers;
    CustomerService customers;
    gen::UnitService units;
    gen::EmployeeService employees;
    gen::FundAccountService fund_accounts;
    SettingService settings;
    UserService users;
};

}  // namespace vantri
