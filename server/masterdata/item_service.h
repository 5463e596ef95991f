// Items, saved together with their barcode list. A save that carries the list ("barcodes",
// the first entry primary) writes the item's fields and the list in one write transaction,
// so it is made whole or not at all: a barcode another item holds refuses the whole save.
// The item's own barcode column then follows the list. A form's save also carries, in its
// base, the list the form showed: a list its user left as shown stays as stored, whatever
// another user, the till or an import made of it meanwhile; a list its user changed that
// changed meanwhile refuses the whole save (VERSION_CONFLICT). The other fields are settled
// against their bases as every master-data form's are (form_base.h). A save without
// "barcodes" is the generated one: it writes the barcode column as sent and leaves the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "masterdata/gen/master_tables.h"

namespace vantri {

// What a save says of the barcode list: the list it sends, and the list its form showed
// (none: no base; the list sent replaces the stored one).
struct BarcodeListEdit {
    std::vector<std::string> sent;
    std::optional<std::vector<std::string>> shown;
};

// The body's "barcodes" (none when the body has none) with the base's list, if any.
// INVALID_INPUT "barcodes 应为条码数组" for a member that is not an array,
// "barcodes 只能包含字符串" for an entry that is not a string, and "表单原值（base）中的
// barcodes 类型不正确" for a base list of another shape.
std::optional<BarcodeListEdit> barcode_list_edit_of(const nlohmann::json& body);

class ItemService {
public:
    explicit ItemService(Db& db) : db_(db), generated_(db) {}

    // The generated create, and with a list, the list written in the same transaction;
    // the item's barcode column is the list's first entry. Returns the record as stored.
    gen::ItemRow create(gen::ItemRow row, const std::optional<std::vector<std::string>>& barcodes = std::nullopt);

    // The generated update (fields settled against `base`), and with a list edit the list
    // as settle_item_barcodes decides, in the same transaction: the barcode column follows
    // the list written, or keeps what it stores when the list is left alone. Returns the
    // record as written.
    gen::ItemRow update(std::int64_t id, gen::ItemRow row, const std::optional<BarcodeListEdit>& barcodes = std::nullopt,
                        const nlohmann::json& base = nlohmann::json::object());

    // The saves of a form's body (POST /api/items, PUT /api/items/<id>).
    gen::ItemRow create_from_form(gen::ItemRow row, const nlohmann::json& body);
    gen::ItemRow update_from_form(std::int64_t id, gen::ItemRow row, const nlohmann::json& body);

    std::vector<gen::ItemRow> list() const { return generated_.list(); }
    void remove(std::int64_t id) { generated_.remove(id); }

private:
    Db& db_;
    gen::ItemService generated_;
};

}  // namespace vantri
