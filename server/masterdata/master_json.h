// The JSON reader and writer of the records of a master table, driven by its field table
// (see master_table.h). The reader builds a record from a request body with
// read_json_field, key by key in field order, so the first key that fails decides the
// error (http/request_params.h); "id" and unknown keys are ignored, absent keys keep the default.
// The writer gives "id" and every field under its own name.
#pragma once

#include <variant>

#include <nlohmann/json.hpp>

#include "http/request_params.h"
#include "masterdata/master_table.h"

namespace vantri {

template <const auto& Table>
MasterRow<Table> master_from_json(const nlohmann::json& body) {
    require_json_object(body);
    MasterRow<Table> row;
    for (const auto& field : Table.fields) {
        std::visit([&](auto member) { read_json_field(body, field.name, row.*member); }, field.member);
    }
    return row;
}

template <const auto& Table>
nlohmann::json master_to_json(const MasterRow<Table>& row) {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = row.id;
    for (const auto& field : Table.fields) {
        std::visit([&](auto member) { out[field.name] = row.*member; }, field.member);
    }
    return out;
}

}  // namespace vantri
