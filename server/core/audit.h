// The audit log: one row per change, written inside the transaction that makes the change,
// so a row exists exactly when its change was committed; and the filtered read side that
// serves the audit-log routes and their export.
// audit / insert_audit_row take the connection of the caller's Db::write callback. Both
// store now_text and the context's client_ip and request_id; audit stores the context's
// actor as it is (also when empty), insert_audit_row the actor it is given.
// Filter values are always bound as parameters, never pasted into the SQL text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

void audit(sqlite3* db, std::string_view action, std::string_view entity,
           std::int64_t entity_id, std::string_view entity_no, std::string_view detail = {});

void insert_audit_row(sqlite3* db, std::string_view actor, std::string_view action,
                      std::string_view entity, std::int64_t entity_id,
                      std::string_view entity_no, std::string_view detail);

// Empty texts and an entity_id of 0 or less add no condition. from/to are dates
// "YYYY-MM-DD" compared as text against the whole day.
struct AuditFilter {
    std::string from{};
    std::string to{};
    std::string entity{};
    std::int64_t entity_id = 0;
    std::string actor{};
    std::string client_ip{};
    std::string request_id{};
    int page = 1;
    int page_size = 50;
};

struct AuditRow {
    std::int64_t id = 0;
    std::string at;
    std::string actor;
    std::string action;
    std::string entity;
    std::int64_t entity_id = 0;
    std::string entity_no;
    std::string detail;
    std::string client_ip;
    std::string request_id;
};

struct AuditPage {
    std::vector<AuditRow> rows;
    std::int64_t total = 0;  // rows matching the filter
    int page = 1;            // the values actually used
    int page_size = 50;
};

// Every matching row, newest first; page and page_size are ignored.
std::vector<AuditRow> audit_all(const Db& db, const AuditFilter& filter);

// One page of matching rows, newest first, and their total, from one snapshot.
// page ≤ 0 reads as 1; page_size ≤ 0 as 50, and at most 200.
AuditPage audit_query(const Db& db, const AuditFilter& filter);

}  // namespace vantri
