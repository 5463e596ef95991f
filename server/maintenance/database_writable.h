// Whether the live database accepts a write transaction now: BEGIN IMMEDIATE then
// ROLLBACK on the writer, outside any transaction; nothing is written and no transaction
// is left open. The probe never waits for the writer: while another thread holds it (a
// write, or a backup copying for minutes) the answer is "not known now".
#pragma once

#include <optional>

namespace vantri {

class Db;

// True or false when the probe ran; nullopt when the writer is busy.
std::optional<bool> database_writable_now(Db& db);

}  // namespace vantri
