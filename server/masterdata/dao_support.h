// What the master tables' data-access code shares (the generated DAOs, item categories): the
// database layer, row ids, stamps, and the few statements every master table runs the same way.
#pragma once

#include <cstdint>

#include "core/audit.h"
#include "core/db.h"
#include "core/id.h"
#include "core/request_context.h"
#include "core/stmt.h"
#include "masterdata/master_store.h"

namespace vantri {

// Binds created_at, created_by, updated_at, updated_by from one stamp at first..first+3.
void bind_created_stamp(Stmt& st, int first, const Stamp& stamp);

// Binds updated_at, updated_by at first, first+1.
void bind_updated_stamp(Stmt& st, int first, const Stamp& stamp);

}  // namespace vantri
