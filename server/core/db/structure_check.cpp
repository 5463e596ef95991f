#include "core/db/structure_check.h"

#include "core/db/connection.h"
#include "core/db/db.h"
#include "core/db/stmt.h"

#include <sstream>
#include <string>

namespace vantri {

namespace {

// Enough of quick_check's findings to say where the damage is; the rest add nothing.
constexpr int kFindingsKept = 5;

// quick_check's findings on one line: its rows may hold several lines each, and its
// heading names only the schema.
std::string one_line(const std::string& findings) {
    std::istringstream lines(findings);
    std::string line;
    std::string joined;
    for (int kept = 0; kept < kFindingsKept && std::getline(lines, line);) {
        if (line.empty() || line.starts_with("*** in database")) continue;
        joined += (joined.empty() ? "" : "; ") + line;
        ++kept;
    }
    return joined;
}

}  // namespace

bool check_database_structure(Db& db) {
    if (db.damage().found()) return false;  // no database at all: noted when it was opened
    std::string findings;
    // A connection of its own: damage that stops the check itself (a root page, the
    // schema) is its finding, not an error of the Db's reader.
    try {
        const Connection conn = open_connection(db.path(), OpenMode::read_only);
        Stmt st(conn.get(), "PRAGMA quick_check;");
        for (int n = 0; n < kFindingsKept && st.step(); ++n) {
            const std::string row = st.column_text(0);
            if (n == 0 && row == "ok") return true;
            findings += row + "\n";
        }
    } catch (const AppError& e) {
        if (e.code != "DB_CORRUPT") throw;
        findings = e.what();
    }
    if (findings.empty()) return true;
    db.damage().note("quick_check: " + one_line(findings));
    return false;
}

}  // namespace vantri
