// The master-data kinds that can be imported, exported and given an import template:
// the one table from which the exchange subsystem makes those routes (base path + "/import",
// "/export", "/template") under each kind's own permissions.
#pragma once

#include <array>

namespace vantri {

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

}  // namespace vantri
