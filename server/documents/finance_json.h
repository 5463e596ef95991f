// The JSON faces of the finance records. settlement_input_from_json reads a POST
// /api/settlements body: it must be an object, "allocations" (when present) an array of
// objects; absent keys keep their defaults, a present key must hold its kind (a number for
// integers, cut toward zero, or a flag for 1 and 0; a string for texts), else the JSON
// library's type error escapes (answered 500). An integer beyond 64 bits is INVALID_INPUT
// "数值超出范围: " + key; a direction beyond 32 bits reads as 0, which create refuses.
// Texts are taken as they come; "request_id" is the submission's idempotency key. The writers give the answers of the finance routes: the
// entries' list as text written row by row (the text its tree would give), a settlement
// as a tree.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "documents/finance_service.h"
#include "documents/settlement_service.h"

namespace vantri {

SettlementCreateInput settlement_input_from_json(const nlohmann::json& body);

std::string ar_ap_rows_json(const std::vector<ArApRow>& rows);
nlohmann::json settlement_row_to_json(const SettlementRow& row);
// The settlement object with "repeated" and "reversed_by" (the counter record's number, "").
nlohmann::json settlement_created_to_json(const SettlementCreated& created);

}  // namespace vantri
