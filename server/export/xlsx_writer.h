// One-sheet XLSX workbooks written without a spreadsheet library. `Sheet` keeps its rows
// in memory and build_xlsx_bytes zips them in memory; `StreamSheet` writes the worksheet
// XML into a private temporary file while the rows arrive (at most a little over 64 KiB
// of XML held) and `finish` assembles the workbook in a second temporary file, for
// exports of any length. Both give the same bytes for the same rows.
// Cells are inline strings, integers or amounts (shown "0.00"); never formulas and no
// shared-string table. Text is written as well-formed UTF-8: invalid byte sequences
// become U+FFFD. In cells, a control character other than TAB and LF is written the way
// spreadsheets keep it, "_x" + four hex digits + "_" (CR as _x000D_), and an underscore
// that would start such an escape as "_x005F_", so every text reads back as it was; NUL,
// and in the sheet's name every control byte, is dropped.
// Temporary files are "vantri-xlsx-" + 16 random hex digits + suffix in the system's
// temporary directory, created new with owner-only permissions (a taken name draws
// another, up to 16 times). A StreamSheet never throws for file trouble: it turns `ok`
// false and `finish` answers "" (and `disk_full_at` names the file when the trouble was
// a full disk).
#pragma once

#include "platform/new_private_file.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantri {

struct Cell {
    enum Kind { kText = 0, kInteger = 1, kAmount = 2 };

    static Cell text(std::string value) { return Cell{kText, std::move(value)}; }
    static Cell integer(std::int64_t value);
    static Cell amount(std::int64_t cents);  // format_cents text, e.g. -5 → "-0.05"

    int kind = kText;
    std::string value;  // what is written
};

class Sheet {
public:
    explicit Sheet(std::string title);

    void add_header(const std::vector<std::string>& labels);
    void add_header(std::initializer_list<std::string> labels) { add_header(std::vector<std::string>(labels)); }
    void add_row(std::vector<Cell>&& cells);
    void add_row(std::initializer_list<Cell> cells) { add_row(std::vector<Cell>(cells)); }
    void add_text_row(const std::vector<std::string>& values);
    void add_text_row(std::initializer_list<std::string> values) { add_text_row(std::vector<std::string>(values)); }

    std::string title;  // sanitised
    std::vector<std::vector<Cell>> rows;
    std::vector<bool> header_flags;
};

std::string build_xlsx_bytes(const Sheet& sheet);

class StreamSheet {
public:
    explicit StreamSheet(std::string title);
    ~StreamSheet();
    StreamSheet(const StreamSheet&) = delete;
    StreamSheet& operator=(const StreamSheet&) = delete;

    void add_header(const std::vector<std::string>& labels);
    void add_header(std::initializer_list<std::string> labels) { add_header(std::vector<std::string>(labels)); }
    void add_row(std::initializer_list<Cell> cells) { write_row(std::vector<Cell>(cells), false); }
    void add_text_row(const std::vector<std::string>& values);
    void add_text_row(std::initializer_list<std::string> values) { add_text_row(std::vector<std::string>(values)); }
    void write_row(const std::vector<Cell>& cells, bool header);

    bool ok() const { return ok_; }
    // The finished workbook's temporary path (the caller sends and deletes it), or "".
    // Accepts no rows afterwards.
    std::string finish();
    // The temporary file that could not be made or written because its disk was full;
    // "" when no file failed so.
    const std::string& disk_full_at() const { return disk_full_at_; }

private:
    void flush();
    void note_failure(const std::string& path, const std::error_code& error);

    std::string title_;
    std::string temp_path_;
    std::string pending_;
    std::uint32_t crc_;
    std::uint64_t size_ = 0;
    std::uint64_t row_count_ = 0;
    bool ok_ = false;
    std::unique_ptr<platform::PrivateOutputFile> file_;
    std::string disk_full_at_;
};

// "[ ] * / : ? \" become spaces; "" becomes "报表"; past 31 bytes the title is cut at the
// last character boundary within them and loses its trailing spaces.
std::string sanitize_sheet_title(std::string title);

// A new temporary file name (not created). Raises std::filesystem::filesystem_error when
// the temporary directory cannot be determined.
std::string make_temp_path(std::string_view suffix);

// The five XML specials as entities; C0 controls other than TAB, LF and CR dropped; bytes
// that are not UTF-8 and the code points XML 1.0 forbids (surrogates, U+FFFE, U+FFFF)
// each as U+FFFD; everything else unchanged.
std::string xml_escape(std::string_view text);
// Column letters of the 1-based cell number: 1 "A", 27 "AA", 703 "AAA".
std::string column_letters(std::uint64_t number);
std::string row_xml(std::uint64_t row_index, const std::vector<Cell>& cells, bool header);

}  // namespace vantri
