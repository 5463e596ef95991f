/*
 * Shapes an import's report into the client's answer: whether its error list is empty decides
 * between the success counts and a refusal carrying the problems.
 */
#include "exchange/import_json.h"

#include <set>
#include <string>

namespace vantri {

nlohmann::json import_errors_to_json(const ImportReport& report) {
    // Starting from an explicit array keeps an empty list as [] rather than null.
    nlohmann::json errors = nlohmann::json::array();
    for (const ImportError& e : report.errors) {
        errors.push_back({{"row", e.row}, {"column", e.column}, {"reason", e.message}});
    }
    return errors;
}

nlohmann::json import_result_to_json(const ImportReport& report) {
    if (report.errors.empty()) {
        return {{"ok", true}, {"inserted", report.inserted}, {"updated", report.updated}, {"backup", report.backup}};
    }
    // A row with several problems counts once: errors in rows 3, 3 and 7 give 2.
    std::set<int> rows;
    for (const ImportError& e : report.errors) rows.insert(e.row);
    return {{"ok", false},
            {"code", "IMPORT_INVALID"},
            {"message", "共 " + std::to_string(rows.size()) + " 行有问题，未导入任何数据"},
            {"errors", import_errors_to_json(report)}};
}

}  // namespace vantri
