// MasterTable<Row>: the description of one master table, as tools/codegen writes one for
// each master-data record (server/masterdata/gen/master_tables.h): data only, from which
// the templates MasterDao, MasterService, master_from_json / master_to_json and
// add_crud_routes do all their work. They take the description itself as their
// parameter, a constexpr object (MasterService<gen::kItemTable>). A description holds:
//   table               the table name, also the entity of its audit rows
//   fields              column (= JSON key) and member of every field, in table order; the
//                       record holds id first, then these fields
//   sql                 list: id and the fields of every live row, in list order;
//                       insert: binds id, the fields, created_at/by, updated_at/by;
//                       update: binds the fields, updated_at/by, then the id
//   checks              run in order on a record before any transaction
//   lookups             references checked (and completing a record) before the unique checks
//   uniques             the unique columns, in the order they are checked
//   routes              base path and permissions of the CRUD routes
//   hand_written_writes create and update are written by hand elsewhere
//   after_update        run by an update right after the row is written, with the
//                       connection and the row's id: brings copies of the row's values
//                       that other tables keep in step
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

struct sqlite3;

namespace vantri {

template <class Row>
struct MasterField {
    const char* name;
    std::variant<std::string Row::*, std::int64_t Row::*, bool Row::*> member;
};

// A text member must not be empty; an integer member must lie in min..max (inclusive).
// A failing check raises INVALID_INPUT with the message.
template <class Row>
struct MasterCheck {
    std::variant<std::string Row::*, std::int64_t Row::*> member;
    const char* message;
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// A reference to a row of another table; id 0 refers to none. Set to another id than the
// record stores, it must name a live row (NOT_FOUND label + "不存在") and, with in_use, one
// that is not disabled; column and target (both or neither) copy that row's column into a
// text field of the record. See check_reference.
template <class Row>
struct MasterLookup {
    std::int64_t Row::* id;
    const char* table;
    const char* column;
    std::string Row::* target;
    const char* label;
    bool in_use = false;
};

// Refuses a value that another row holds elsewhere; runs right after the column's unique
// check with the connection, the row's own id (0 when creating) and the value.
using HolderCheck = void (*)(sqlite3* conn, std::int64_t exclude_id, std::string_view value);

// ensure_unique on the column with the label; skip_empty leaves an empty value (and its
// holder check) alone.
template <class Row>
struct MasterUnique {
    const char* column;
    std::string Row::* member;
    const char* label;
    bool skip_empty = false;
    HolderCheck holder_check = nullptr;
};

// An empty read permission registers no list route (the list is served elsewhere).
struct CrudRoutes {
    const char* base;
    const char* read_permission;
    const char* write_permission;
};

struct MasterSql {
    const char* list;
    const char* insert;
    const char* update;
};

using AfterUpdate = void (*)(sqlite3* conn, std::int64_t id);
inline void nothing_after_update(sqlite3*, std::int64_t) {}

template <class RowType>
struct MasterTable {
    using Row = RowType;
    const char* table;
    std::span<const MasterField<Row>> fields;
    MasterSql sql;
    std::span<const MasterCheck<Row>> checks;
    std::span<const MasterLookup<Row>> lookups;
    std::span<const MasterUnique<Row>> uniques;
    CrudRoutes routes;
    bool hand_written_writes = false;
    AfterUpdate after_update = &nothing_after_update;
};

// The record type of a description.
template <const auto& Table>
using MasterRow = typename std::remove_cvref_t<decltype(Table)>::Row;

}  // namespace vantri
