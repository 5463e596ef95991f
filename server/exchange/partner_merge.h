// Partner merge: folds source partners into a kept target partner. A merge changes only
// `partner` rows (each source's merged_into, the target's roles made the union of all
// roles, updated_at/updated_by) and adds one partner_merge_log row with everything the
// undo needs plus one audit row "partner_merge"; ledger, settlement, document, customer,
// supplier and legacy-map rows are never rewritten: readers follow merged_into to the
// final partner. The whole merge is one Db::write; any AppError leaves nothing behind.
// Only a live (merged_into 0), undeleted partner whose customer or supplier is not deleted
// either is a target or a source, so merges never form a cycle and never hide a record
// under one that no list shows. Status plays no part. Stored JSON texts escape as exchange/json_escape.h.
// The helpers below run on the connection of the caller's transaction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace vantri {

class Db;

struct PartnerRow {
    std::int64_t id = 0;
    std::string code;
    std::string name;
    std::int64_t is_customer = 0;
    std::int64_t is_supplier = 0;
    std::int64_t merged_into = 0;
    std::string origin;
    std::int64_t status = 1;
    std::int64_t is_deleted = 0;      // the partner row's own flag, as the merge log records it
    std::int64_t record_deleted = 0;  // the customer or supplier it stands for is deleted
    std::vector<std::int64_t> supplier_ids;  // filled by partner_rows only
};

struct PartnerMergeOutcome {
    std::int64_t log_id = 0;
    std::int64_t target_id = 0;
    std::string target_code;
    std::string target_name;
    std::vector<std::int64_t> source_ids;
};

// Merges the sources into the target. The source list is cleaned first: ids of 0 or
// less, the target and repeats are skipped, the rest keep their first position.
// NOT_FOUND "保留档案不存在", INVALID_INPUT "保留档案已被合并，不能作为目标",
// INVALID_INPUT "请选择至少一个要合并的档案，且不能与保留档案相同", then per source in
// order NOT_FOUND "被合并档案 #<id> 不存在" / INVALID_INPUT "档案「<name>」已被合并，不能重复合并".
// A partner whose customer or supplier is deleted counts as missing.
PartnerMergeOutcome partner_merge(Db& db, std::int64_t target_id, const std::vector<std::int64_t>& source_ids,
                                  std::string_view actor);

// Every undeleted partner, merged ones included, by code, with its legacy supplier ids.
// Here and in load_partner, code, name, status and record_deleted are those of the record
// the partner stands for as it is now: the customer with the partner's id while the partner
// has the customer role (it wins over a mapped supplier), else the mapped supplier with the
// lowest id, else the partner row's own. A partner whose record is deleted is left out.
std::vector<PartnerRow> partner_rows(const Db& db);

// False when no partner has the id; supplier_ids stays empty.
bool load_partner(sqlite3* conn, std::int64_t id, PartnerRow& out);
// {"id","code","name","is_customer","is_supplier","merged_into","origin","status","is_deleted"}.
std::string partner_snapshot_json(const PartnerRow& partner);
// "P:<id>", "C:<id>" for a customer, "S:<legacy id>" per mapped supplier (ascending).
std::vector<std::string> partner_keys_of(sqlite3* conn, const PartnerRow& partner);
// The partner_legacy_map rows pointing at the sources, in source order, each source's
// rows by side and legacy_id, as a JSON array; "[]" when there are none.
std::string legacy_map_snapshot_json(sqlite3* conn, const std::vector<std::int64_t>& source_ids);
// The highest id of the table, 0 when it is empty. `table` is a fixed name of the code.
std::int64_t max_id(sqlite3* conn, std::string_view table);
// The ids in decimal joined by "," ("5,7").
std::string join_ids(const std::vector<std::int64_t>& ids);
std::string json_string_array(const std::vector<std::string>& texts);
// {"log_id":…,"target_id":…,"source_ids":[…]}, the detail of the merge and undo audit rows.
std::string merge_audit_detail(std::int64_t log_id, std::int64_t target_id, const std::vector<std::int64_t>& source_ids);

}  // namespace vantri
