#include "masterdata/dao_support.h"

namespace vantri {

void bind_created_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
    st.bind_text(first + 2, stamp.at).bind_text(first + 3, stamp.by);
}

void bind_updated_stamp(Stmt& st, int first, const Stamp& stamp) {
    st.bind_text(first, stamp.at).bind_text(first + 1, stamp.by);
}

}  // namespace vantri
