#include "reports/ledger_period.h"

namespace vantri {

namespace {

constexpr std::size_t kDateLength = 10;  // "YYYY-MM-DD"

}  // namespace

// For a bound of a date's length the whole text compares like its date part without
// cutting every row's text: a time on the first day sorts after the bare date, and every
// time on the last day before the date followed by "~", which sorts above the digits,
// blank and colons of a time.
void add_ledger_period(SqlConditions& c, const ReportFilter& f) {
    if (f.from.size() == kDateLength) {
        c.add("l.biz_time >= ?", f.from);
    } else if (!f.from.empty()) {
        c.add("substr(l.biz_time, 1, 10) >= ?", f.from);
    }
    if (f.to.size() == kDateLength) {
        c.add("l.biz_time < ?", ledger_period_end(f));
    } else if (!f.to.empty()) {
        c.add("substr(l.biz_time, 1, 10) <= ?", f.to);
    }
}

std::string ledger_period_end(const ReportFilter& f) { return f.to.size() == kDateLength ? f.to + "~" : f.to; }

}  // namespace vantri
