// The captions of the master-data files: the columns an item, supplier or customer import
// accepts (in the order users see them), those it requires, and the kind's key and label.
// Exports and templates write exactly these captions, so an export imports back as it is.
// Constant tables; safe on any thread.
#pragma once

#include "exchange/import_cells.h"
#include "masterdata/master_io.h"

#include <span>

#include <string>
#include <string_view>
#include <vector>

namespace vantri {

namespace caption {
inline constexpr std::string_view kItemCode = "商品编码";
inline constexpr std::string_view kItemName = "商品名称";
inline constexpr std::string_view kSpec = "规格";
inline constexpr std::string_view kUnit = "计量单位";
inline constexpr std::string_view kCategoryPath = "分类路径";
inline constexpr std::string_view kBarcode = "条码";
inline constexpr std::string_view kTaxRate = "税率%";
inline constexpr std::string_view kEnabled = "启用";
inline constexpr std::string_view kCode = "编码";
inline constexpr std::string_view kName = "名称";
inline constexpr std::string_view kContact = "联系人";
inline constexpr std::string_view kPhone = "电话";
inline constexpr std::string_view kTaxNo = "税号";
inline constexpr std::string_view kCreditLimit = "信用额度（元）";
inline constexpr std::string_view kAddress = "地址";
}  // namespace caption

// "item", "supplier", "customer"; "item" for a value outside the enumeration.
std::string_view master_kind_key(MasterKind kind);

// "商品", "供应商", "客户".
std::string_view master_kind_label(MasterKind kind);

// The accepted captions, in the order of export and template columns.
const std::vector<std::string>& master_columns(MasterKind kind);

// Items 商品编码, 商品名称, 计量单位; suppliers and customers 编码, 名称.
const std::vector<std::string>& required_master_columns(MasterKind kind);

// The text columns and the record fields whose limits they obey; the others (税率%, 启用,
// 信用额度（元）) hold values. The 条码 cell has no limit of its own: each barcode in it has.
std::span<const ImportColumn> master_text_columns(MasterKind kind);

}  // namespace vantri
