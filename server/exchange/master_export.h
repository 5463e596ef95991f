// The master-data export and the empty import template as tables: exactly the captions the
// import accepts, and every live record with its values in the forms the import reads back
// (是/否, numbers with two decimals, barcodes joined by "|", category display paths; a
// customer's credit limit as the one in effect, its final partner's, as the customer list
// shows it), so a file exported, edited and imported again changes only what was edited.
// Read-only.
#pragma once

#include "masterdata/master_io.h"

#include <string>
#include <vector>

namespace vantri {

class Db;

struct MasterFileTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;  // one cell per column, in column order
};

// Every live record of the kind, ordered by code.
MasterFileTable export_master(Db& db, MasterKind kind);

// The captions alone.
MasterFileTable master_template(MasterKind kind);

}  // namespace vantri
