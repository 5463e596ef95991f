#include "masterdata/dao_support.h"

#include <sqlite3.h>

#include "core/app_error.h"

namespace vantri {

void bind_created_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
    st.bind_text(first + 2, stamp.at).bind_text(first + 3, stamp.by);
}

void bind_updated_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
}

void require_changed_row(sqlite3* conn) {
    if (sqlite3_changes(conn) == 0) throw AppError("NOT_FOUND", "记录不存在或已删除");
}

}  // namespace vantri
