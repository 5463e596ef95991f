// The outcome of one master-data import: every problem of every row (worksheet row number,
// the caption of the column, the reason shown to the user), or, when there was none, the
// counts written and the file name of the backup taken before writing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantri {

struct ImportError {
    int row = 0;  // 1-based worksheet row; the first data row is normally 2
    std::string column;
    std::string message;
};

struct ImportReport {
    std::vector<ImportError> errors;  // in the order found
    int inserted = 0;
    int updated = 0;
    std::string backup;  // file name without directory; empty when nothing was written

    void add_error(int row, std::string_view column, std::string message) {
        errors.push_back(ImportError{row, std::string(column), std::move(message)});
    }
};

}  // namespace vantri
