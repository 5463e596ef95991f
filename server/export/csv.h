// The CSV of every download: UTF-8 after a byte-order mark, fields joined by ",", every
// row ending in CR LF; a field holding a comma, double quote, CR or LF is quoted with
// its double quotes doubled. A text that a spreadsheet would run as a formula (its first
// character "=", "+", "-", "@", tab or CR), or would read as a number it keeps otherwise
// (digits with a leading zero, a "+" or more than 15 of them), is written with an
// apostrophe in front, inside the quotes when quoted, which a spreadsheet keeps as part of
// a text; a number as amounts and quantities are written (-1.50, 3, 12.5%, 0) is left as
// it is. Nothing else is changed.
// send_csv answers a whole text; send_csv_stream streams one produced by a writer while
// the answer is being sent, in chunks of about kCsvFlushBytes that end at row ends.
#pragma once

#include <httplib.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vantri {

inline constexpr std::size_t kCsvFlushBytes = 262'144;
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A text the writer guards with an apostrophe: one a spreadsheet would take for a formula
// (its first character starts one, "=", "+", "-", "@", or is dropped before one is looked
// for, tab or CR, and it is no number: "=1+1", "-A1"), or one it would read as a number
// and give back as another text: digits alone, after an optional sign, with a "+"
// ("+8613800138000"), a leading zero ("0123") or more than 15 digits. "-12.50", "3",
// "12.5%" and "0" are not guarded.
bool csv_guarded(std::string_view field);

std::string csv_escape(const std::string& field);
// One field, escaped as above, without a separator.
void csv_append_field(std::string& out, const std::string& field);
void csv_append_row(std::string& out, const std::vector<std::string>& cells);

// The pending text of one streamed download; starts with the byte-order mark.
struct CsvStream {
    std::string buffer{kUtf8Bom};
};

// After a row was appended: when the buffer holds at least kCsvFlushBytes, hands it to
// the sink and clears it, answering the write's result; otherwise true.
bool csv_flush_if_full(httplib::DataSink& sink, CsvStream& stream);

void send_csv(httplib::Response& res, const std::string& filename, const std::string& body);

using CsvWriter = std::function<bool(httplib::DataSink&, CsvStream&)>;

// Installs a chunked provider that runs `writer` once, sends what is left and ends the
// answer. A writer that returns false (client gone) or throws (logged at ERROR as
// "导出中断: " + text) ends the transfer without its final chunk, so the client never
// takes a cut file for a whole one.
void send_csv_stream(httplib::Response& res, const std::string& filename, CsvWriter writer);

}  // namespace vantri
