// What the master tables' data-access code shares (MasterDao, item categories): the
// database layer, row ids, stamps, and the few statements every master table runs the same way.
#pragma once

#include <cstdint>
#include <string>

#include "core/audit.h"
#include "core/db/db.h"
#include "core/db/stmt.h"
#include "core/id.h"
#include "core/request_context.h"
#include "masterdata/master_store.h"

namespace vantri {

// Binds created_at, created_by, updated_at, updated_by from one stamp at first..first+3.
void bind_created_stamp(Stmt& st, int first, const Stamp& stamp);

// Binds updated_at, updated_by at first, first+1.
void bind_updated_stamp(Stmt& st, int first, const Stamp& stamp);

// One field of a record as a statement parameter and back from a result column: text as
// text, integers as integers, a flag bound as 1 or 0 and read as true when not 0.
void bind_field(Stmt& st, int index, const std::string& value);
void bind_field(Stmt& st, int index, std::int64_t value);
void bind_field(Stmt& st, int index, bool value);
void read_field(const Stmt& st, int col, std::string& out);
void read_field(const Stmt& st, int col, std::int64_t& out);
void read_field(const Stmt& st, int col, bool& out);

}  // namespace vantri
