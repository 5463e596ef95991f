// MasterService<Table>: the business layer of the master table that Table describes (see
// master_table.h). A change validates the record before any transaction, then in one
// write transaction completes it (reference lookups), checks its unique columns, writes
// it and its audit row; any failure leaves nothing written. Returned records are the
// submitted ones after these changes, not read back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "masterdata/entry_rules.h"
#include "masterdata/form_base.h"
#include "masterdata/master_dao.h"
#include "masterdata/master_store.h"
#include "masterdata/text_limits.h"
#include "masterdata/validation.h"

namespace vantri {

template <const auto& Table>
class MasterService {
public:
    using Row = MasterRow<Table>;

    explicit MasterService(Db& db) : db_(db), dao_(db) {}

    // INVALID_INPUT with the message of the first check that fails; then the first text
    // field, in field order, that is longer than its limit.
    static void validate(const Row& row) {
        for (const MasterCheck<Row>& check : Table.checks) {
            if (const auto* text = std::get_if<std::string Row::*>(&check.member)) {
                require_text(row.**text, check.message);
            } else {
                require_range(row.*std::get<std::int64_t Row::*>(check.member), check.min, check.max, check.message);
            }
        }
        for (const MasterField<Row>& field : Table.fields) {
            if (const auto* text = std::get_if<std::string Row::*>(&field.member)) {
                require_within_text_limit(row.**text, field.name);
            }
        }
    }

    // Inside the caller's write transaction, before a create (exclude_id 0) or an update
    // (exclude_id the row's own id): the entry rules of every entered field (entry_rules.h),
    // every reference (a new one must name a live row, one the row keeps passes whatever
    // became of its row, see check_reference), then every unique check (DUPLICATE_CODE)
    // each followed by its holder check and the check of the deleted rows that keep it.
    static void prepare_write(sqlite3* conn, Row& row, std::int64_t exclude_id) {
        for (const MasterField<Row>& field : Table.fields) {
            if (is_lookup_target(field)) continue;
            std::visit([&](auto member) { require_entry_value(conn, Table.table, field.name, row.*member, exclude_id); },
                       field.member);
        }
        for (const MasterLookup<Row>& lookup : Table.lookups) {
            const ReferenceCheck ref{Table.table,
                                     column_of(lookup.id),
                                     lookup.table,
                                     lookup.column != nullptr ? lookup.column : "",
                                     lookup.target != nullptr ? column_of(lookup.target) : "",
                                     lookup.label,
                                     lookup.in_use};
            if (std::optional<std::string> copy = check_reference(conn, ref, exclude_id, row.*lookup.id);
                copy && lookup.target != nullptr) {
                row.*lookup.target = std::move(*copy);
            }
        }
        for (const MasterUnique<Row>& unique : Table.uniques) {
            const std::string& value = row.*unique.member;
            if (unique.skip_empty && value.empty()) continue;
            ensure_unique(conn, Table.table, unique.column, value, exclude_id, unique.label);
            if (unique.holder_check != nullptr) unique.holder_check(conn, exclude_id, value);
            refuse_deleted_holder(conn, Table.table, unique.column, value, exclude_id, unique.label);
        }
    }

    std::vector<Row> list() const { return dao_.list(); }

    // Returns the record as stored, with its new id.
    Row create(Row row)
        requires(!Table.hand_written_writes)
    {
        validate(row);
        db_.write([&](sqlite3* conn) {
            prepare_write(conn, row, 0);
            MasterDao<Table>::insert(conn, row);
            audit(conn, "create", Table.table, row.id, row.code);
        });
        return row;
    }

    // Writes the fields of the live row id: those with a base in `base` as form_base.h
    // settles them, the rest as given; NOT_FOUND after the other checks when there is
    // none. Returns the record as written, with that id.
    Row update(std::int64_t id, Row row, const nlohmann::json& base = nlohmann::json::object())
        requires(!Table.hand_written_writes)
    {
        validate(row);
        row.id = id;
        db_.write([&](sqlite3* conn) {
            settle_form_fields<Table>(conn, row, id, base);
            prepare_write(conn, row, id);
            MasterDao<Table>::update(conn, row);
            Table.after_update(conn, id);
            audit(conn, "update", Table.table, id, row.code);
        });
        return row;
    }

    // The save of a form's body (PUT base/<id>): its "base" is the record the form showed.
    Row update_from_form(std::int64_t id, Row row, const nlohmann::json& body)
        requires(!Table.hand_written_writes)
    {
        return update(id, std::move(row), form_base_of(body));
    }

    // Soft delete with its audit row; NOT_FOUND for an id that is not live.
    void remove(std::int64_t id) {
        db_.write([&](sqlite3* conn) { remove_audited(conn, Table.table, id); });
    }

private:
    template <class Member>
    static std::string_view column_of(Member Row::* member) {
        for (const MasterField<Row>& field : Table.fields) {
            if (const auto* m = std::get_if<Member Row::*>(&field.member); m != nullptr && *m == member) return field.name;
        }
        return {};
    }

    // A field that a lookup fills (an item's unit name) is the referenced row's, not entered.
    static bool is_lookup_target(const MasterField<Row>& field) {
        const auto* text = std::get_if<std::string Row::*>(&field.member);
        if (text == nullptr) return false;
        for (const MasterLookup<Row>& lookup : Table.lookups) {
            if (lookup.target == *text) return true;
        }
        return false;
    }

    Db& db_;
    MasterDao<Table> dao_;
};

}  // namespace vantri
