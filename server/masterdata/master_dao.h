// MasterDao<Table>: data access for the master table that Table describes (see
// master_table.h): its records in and out, one field per column, with the table's own
// statements. No business rules: no checks, no audit rows. Removal is remove_audited's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "masterdata/dao_support.h"
#include "masterdata/master_table.h"

namespace vantri {

template <const auto& Table>
class MasterDao {
public:
    using Row = MasterRow<Table>;

    explicit MasterDao(Db& db) : db_(db) {}

    // Every live row in list order, disabled rows included; its own read transaction.
    std::vector<Row> list() const {
        std::vector<Row> rows;
        db_.read([&](sqlite3* conn) { rows = list_on(conn); });
        return rows;
    }
    // The same on the caller's connection, inside its transaction.
    static std::vector<Row> list_on(sqlite3* conn) {
        std::vector<Row> rows;
        Stmt st(conn, Table.sql.list);
        while (st.step()) rows.push_back(read_row(st));
        return rows;
    }

    // The live row `id` as stored now, on the caller's connection; none when it is not live.
    static std::optional<Row> find_on(sqlite3* conn, std::int64_t id) {
        std::string sql = "SELECT id";
        for (const auto& field : Table.fields) sql.append(", ").append(field.name);
        sql.append(" FROM ").append(Table.table).append(" WHERE id = ? AND is_deleted = 0;");
        Stmt st(conn, sql);
        st.bind_int(1, id);
        if (!st.step()) return std::nullopt;
        return read_row(st);
    }

    // On the caller's write connection. insert assigns a new id into the record (any id
    // it held is ignored); update raises NOT_FOUND "记录不存在或已删除" for an id that is
    // not live and leaves the created stamps alone.
    static void insert(sqlite3* conn, Row& row) {
        row.id = generate_id();
        const Stamp stamp = current_stamp();
        Stmt st(conn, Table.sql.insert);
        st.bind_int(1, row.id);
        bind_fields(st, row, 2);
        bind_created_stamp(st, kFields + 2, stamp);
        st.run();
    }

    static void update(sqlite3* conn, const Row& row) {
        const Stamp stamp = current_stamp();
        Stmt st(conn, Table.sql.update);
        bind_fields(st, row, 1);
        bind_updated_stamp(st, kFields + 1, stamp);
        st.bind_int(kFields + 3, row.id);
        st.run();
        require_changed_row(conn);
    }

private:
    static constexpr int kFields = static_cast<int>(Table.fields.size());

    static Row read_row(const Stmt& st) {
        Row row;
        row.id = st.column_int(0);
        int col = 1;
        for (const auto& field : Table.fields) {
            std::visit([&](auto member) { read_field(st, col, row.*member); }, field.member);
            ++col;
        }
        return row;
    }

    static void bind_fields(Stmt& st, const Row& row, int first) {
        for (const auto& field : Table.fields) {
            std::visit([&](auto member) { bind_field(st, first, row.*member); }, field.member);
            ++first;
        }
    }

    Db& db_;
};

}  // namespace vantri
