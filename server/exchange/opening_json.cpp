/*
 * Turns an import report into the JSON answer; `errors` starts as an explicit array, so a report
 * without errors gives [] and not null.
 */
#include "exchange/opening_json.h"

namespace vantri {

nlohmann::json opening_result_to_json(const OpeningReport& report) {
    nlohmann::json errors = nlohmann::json::array();
    for (const ImportError& e : report.errors) {
        errors.push_back({{"row", e.row}, {"column", e.column}, {"reason", e.message}});
    }
    return {{"inserted", report.inserted},
            {"updated", 0},
            {"backup", report.backup},
            {"doc_nos", report.doc_nos},
            {"errors", std::move(errors)}};
}

}  // namespace vantri
