/*
 * Saves an item with its barcode list, or hands the save to the generated service when no list was
 * sent. The form entry points parse the body into an edit and pass it to create or update. Both
 * validate the row before opening the transaction, then set the barcode column, prepare and write
 * the row, write the list and add the audit row on one connection.
 */
#include "masterdata/item_service.h"

#include <nlohmann/json.hpp>

#include "core/app_error.h"
#include "core/audit.h"
#include "core/db/stmt.h"
#include "masterdata/form_base.h"
#include "masterdata/item_barcodes.h"

namespace vantri {

namespace {

// The strings of a JSON list; none when `list` is not an array of strings.
std::optional<std::vector<std::string>> strings_of(const nlohmann::json& list) {
    // One entry of another type rejects the whole list; an empty array gives an empty list, not
    // none.
    if (!list.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const nlohmann::json& entry : list) {
        if (!entry.is_string()) return std::nullopt;
        out.push_back(entry.get<std::string>());
    }
    return out;
}

std::string barcodes_detail(const std::vector<std::string>& barcodes) {
    const nlohmann::json detail = {{"barcodes", barcodes}};
    // With the replace handler, invalid UTF-8 in a barcode becomes a replacement character; the
    // default handler would throw and abort the save.
    return detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string stored_barcode_column(sqlite3* conn, std::int64_t id) {
    Stmt st(conn, R"sql(SELECT barcode FROM item WHERE id = ?;)sql");
    st.bind_int(1, id);
    return st.step() ? st.column_text(0) : std::string();
}

std::string primary_of(const std::vector<std::string>& barcodes) {
    return barcodes.empty() ? std::string() : barcodes.front();
}

}  // namespace

std::optional<BarcodeListEdit> barcode_list_edit_of(const nlohmann::json& body) {
    // A missing key means no edit, whereas an empty array is an edit with an empty list.
    if (!body.is_object() || !body.contains("barcodes")) return std::nullopt;
    const nlohmann::json& list = body["barcodes"];
    if (!list.is_array()) throw AppError("INVALID_INPUT", "barcodes 应为条码数组");
    std::optional<std::vector<std::string>> sent = strings_of(list);
    if (!sent) throw AppError("INVALID_INPUT", "barcodes 只能包含字符串");
    BarcodeListEdit edit{std::move(*sent), std::nullopt};
    const nlohmann::json base = form_base_of(body);
    if (base.contains("barcodes")) {
        edit.shown = strings_of(base["barcodes"]);
        if (!edit.shown) throw AppError("INVALID_INPUT", "表单原值（base）中的 barcodes 类型不正确");
    }
    return edit;
}

gen::ItemRow ItemService::create(gen::ItemRow row, const std::optional<std::vector<std::string>>& barcodes) {
    if (!barcodes) return generated_.create(std::move(row));
    gen::ItemService::validate(row);
    const std::vector<std::string> list = normalize_barcodes(*barcodes);
    // Taken from the normalized list, so the column and the list's first entry agree.
    row.barcode = primary_of(list);
    db_.write([&](sqlite3* conn) {
        gen::ItemService::prepare_write(conn, row, 0);
        // Assigns row.id, which the list and the audit row below need, so it must run before them.
        MasterDao<gen::kItemTable>::insert(conn, row);
        write_item_barcodes(conn, row.id, list);
        audit(conn, "create", "item", row.id, row.code, barcodes_detail(list));
    });
    return row;
}

gen::ItemRow ItemService::update(std::int64_t id, gen::ItemRow row, const std::optional<BarcodeListEdit>& barcodes,
                                 const nlohmann::json& base) {
    if (!barcodes) return generated_.update(id, std::move(row), base);
    gen::ItemService::validate(row);
    row.id = id;
    // The barcode column follows the list, so a base of it has nothing to settle.
    nlohmann::json field_base = base;
    field_base.erase("barcode");
    db_.write([&](sqlite3* conn) {
        settle_form_fields<gen::kItemTable>(conn, row, id, field_base);
        // No list from settle_item_barcodes means the stored one stays; without a shown list, the
        // sent one is written.
        const std::optional<std::vector<std::string>> list =
            barcodes->shown ? settle_item_barcodes(conn, id, barcodes->sent, *barcodes->shown)
                            : std::optional(normalize_barcodes(barcodes->sent));
        // The update statement binds every field, so a list left alone needs the stored barcode
        // read back, or the value sent in the row would overwrite it.
        row.barcode = list ? primary_of(*list) : stored_barcode_column(conn, id);
        gen::ItemService::prepare_write(conn, row, id);
        MasterDao<gen::kItemTable>::update(conn, row);
        if (list) write_item_barcodes(conn, id, *list);
        audit(conn, "update", "item", id, row.code, list ? barcodes_detail(*list) : std::string());
    });
    return row;
}

gen::ItemRow ItemService::create_from_form(gen::ItemRow row, const nlohmann::json& body) {
    // Only the sent list is used, as a new item has no stored list to settle against; a malformed
    // base list is still refused.
    const std::optional<BarcodeListEdit> edit = barcode_list_edit_of(body);
    if (!edit) return create(std::move(row));
    return create(std::move(row), edit->sent);
}

gen::ItemRow ItemService::update_from_form(std::int64_t id, gen::ItemRow row, const nlohmann::json& body) {
    return update(id, std::move(row), barcode_list_edit_of(body), form_base_of(body));
}

}  // namespace vantri
