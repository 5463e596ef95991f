// MasterdataServices: the services of the seven master-data families, built once over
// the one Db by the start-up code and handed by reference to masterdata_routes.
// Not copied or moved; it outlives the HTTP server that serves its routes.
#pragma once

#include "core/db/db.h"
#include "masterdata/customer_service.h"
#include "masterdata/gen/master_tables.h"
#include "masterdata/item_service.h"

namespace vantri {

struct MasterdataServices {
    explicit MasterdataServices(Db& database)
        : db(database),
          items(database),
          warehouses(database),
          suppliers(database),
          customers(database),
          units(database),
          employees(database),
          fund_accounts(database) {}
    MasterdataServices(const MasterdataServices&) = delete;
    MasterdataServices& operator=(const MasterdataServices&) = delete;

    Db& db;
    ItemService items;
    gen::WarehouseService warehouses;
    gen::SupplierService suppliers;
    CustomerService customers;
    gen::UnitService units;
    gen::EmployeeService employees;
    gen::FundAccountService fund_accounts;
};

}  // namespace vantri
