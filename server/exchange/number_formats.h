// How a spreadsheet shows a number cell, as far as the imports need it: which number
// formats of a workbook show dates and which show a whole number zero-padded ("0000"), the
// day of a serial date in the 1900 and 1904 date systems, and the text a number shows
// under General. Pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

enum class NumberForm { general, zero_padded, date, other };

struct NumberFormat {
    NumberForm form = NumberForm::general;
    int width = 0;  // zero_padded: the number of digits shown at least
};

// A built-in format by its id: 0 (General) and 49 (text) show as General, 1 ("0") as a
// zero-padded number of width 1, 14–22, 27–36 and 50–58 are dates; any other id is other.
NumberFormat builtin_number_format(std::int64_t id);

// A format code as numFmt elements carry it (entities decoded), by its first section:
// "General" and "@" show as General; a code of up to 30 zeros only ("0000") a zero-padded
// number; a code with a day or year part (y, d outside quotes, brackets and escapes) is a
// date; anything else is other.
NumberFormat classify_format_code(std::string_view code);

// The text a spreadsheet shows for the stored number under a General or zero-padded
// format: General writes whole numbers below 10^15 in plain digits and other values with
// up to 15 significant digits ("12.5", "1.5E-05"); zero-padded rounds to a whole number
// and pads it with zeros to the width (34 in "0000" is "0034"). Empty when the stored text
// is not a number, for other forms, and for numbers too large to show in digits.
std::string shown_number(std::string_view stored, NumberFormat format);

// "YYYY-MM-DD" of a serial date (the whole days; a time of day is dropped). In the 1900
// system serial 1 is 1900-01-01 and serial 60 the 29 February 1900 that never was (no day);
// in the 1904 system serial 0 is 1904-01-01. Empty when the text is not a number, before
// the first day or past 9999-12-31.
std::string serial_day(std::string_view stored, bool date1904);

}  // namespace vantri
