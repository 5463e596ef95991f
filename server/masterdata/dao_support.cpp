/*
 * Fills statement parameters from stamps and record fields and reads fields back from result
 * columns; the overloads let one call serve text, integers and flags.
 */
#include "masterdata/dao_support.h"

namespace vantri {

// A new row counts as updated when it was created: with first 7, parameters 7 and 9 take the same
// time, 8 and 10 the same user.
void bind_created_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
    st.bind_text(first + 2, stamp.at).bind_text(first + 3, stamp.by);
}

void bind_updated_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
}

void bind_field(Stmt& st, int index, const std::string& value) { st.bind_text(index, value); }

void bind_field(Stmt& st, int index, std::int64_t value) { st.bind_int(index, value); }

void bind_field(Stmt& st, int index, bool value) { st.bind_int(index, value ? 1 : 0); }

void read_field(const Stmt& st, int col, std::string& out) { out = st.column_text(col); }

void read_field(const Stmt& st, int col, std::int64_t& out) { out = st.column_int(col); }

void read_field(const Stmt& st, int col, bool& out) { out = st.column_int(col) != 0; }

}  // namespace vantri
