/*
 * Reads the first worksheet of an xlsx held in memory into a header and data rows, and throws when
 * the content is damaged or passes a limit. read_xlsx_sheet lists the zip, locates the sheet and
 * scans it once for its outline before it loads shared strings and style formats. SheetReader then
 * goes through the same part a second time, row by row, resolving cells against those tables and
 * staying inside the outline's offsets. It keeps running totals and collected rows, so one
 * instance serves one read followed by one finish.
 */
#include "exchange/xlsx_reader.h"

#include "core/app_error.h"
#include "core/text/ascii_text.h"
#include "core/text/utf8_text.h"
#include "core/zip_reader.h"
#include "exchange/number_formats.h"
#include "exchange/part_text.h"
#include "exchange/xml_scan.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace vantri {

namespace {

constexpr std::uint64_t kMaxPartSize = 64ULL << 20;
constexpr std::uint64_t kMaxDeclaredSize = 128ULL << 20;
// Cell text needs a bound of its own because many cells may name the same shared string: 200 cells
// naming one of 1 MiB would copy 200 MiB out of small parts.
constexpr std::uint64_t kMaxTextBytes = 128ULL << 20;
constexpr std::int64_t kMaxColumns = kSheetMaxColumns;
// Counts the cells read plus the empty gaps that rows are padded with.
constexpr std::size_t kMaxCellPositions = 2'000'000;
constexpr std::size_t kMaxSharedStrings = 1'000'000;
// Styles past this number are dropped and not refused; a cell naming one gets the default format.
constexpr std::size_t kMaxCellStyles = 65'536;

constexpr const char* kTooLargeMessage = "xlsx 解压后体积过大，请拆分后再导入";

using Entries = std::vector<zipread::ZipEntry>;

Entries read_zip_directory(std::string_view bytes) {
    Entries entries;
    zipread::ZipFailure failure;
    if (!zipread::read_central_directory(bytes, entries, failure)) fail_zip(failure);
    return entries;
}

// Names are compared exactly, case included, and the first of several equal names wins. The
// pointer leads into the vector, which must stay unchanged while it is in use.
const zipread::ZipEntry* find_entry(const Entries& entries, std::string_view name) {
    const auto it = std::find_if(entries.begin(), entries.end(), [name](const auto& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

std::string extract_zip_entry(std::string_view bytes, const zipread::ZipEntry& entry) {
    std::string out;
    zipread::ZipFailure failure;
    if (!zipread::read_entry(bytes, entry, kMaxPartSize, out, failure)) fail_zip(failure);
    return out;
}

// A NUL byte is valid UTF-8 but is refused here as well. Empty text passes.
void require_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = utf8_char_length(text, at);
        if (n == 0 || text[at] == '\0') fail_import("xlsx 含有无效的文字编码");
        at += n;
    }
}

std::string read_workbook(std::string_view bytes, const Entries& entries) {
    const zipread::ZipEntry* workbook_entry = find_entry(entries, "xl/workbook.xml");
    if (workbook_entry == nullptr) fail_import("xlsx 缺少 workbook.xml");
    return extract_zip_entry(bytes, *workbook_entry);
}

// Whether the workbook counts its serial dates from 1904.
bool uses_1904_dates(std::string_view workbook) {
    const XmlTag properties = find_xml_tag(workbook, 0, "workbookPr");
    // Without a readable workbookPr the dates count from 1900. Only the exact values "1" and
    // "true" select 1904.
    if (!properties.found() || !properties.terminated()) return false;
    const std::string_view flag = xml_attribute(properties.text, "date1904");
    return flag == "1" || flag == "true";
}

// Takes the first sheet tag of the workbook and looks its r:id up among the relationships. A
// Target of "worksheets/sheet2.xml" is relative to xl/ and becomes "xl/worksheets/sheet2.xml"; one
// with a leading slash counts from the archive root and only loses the slash. When the lookup
// gives nothing, the usual sheet1.xml is tried.
std::string first_sheet_path(std::string_view bytes, const Entries& entries, std::string_view workbook) {
    const auto by_relationship = [&]() -> std::string {
        const XmlTag sheet = find_xml_tag(workbook, 0, "sheet");
        if (!sheet.found()) return {};
        if (!sheet.terminated()) fail_import("xlsx 的 workbook.xml 损坏");
        const std::string_view id = xml_attribute(sheet.text, "r:id");
        const zipread::ZipEntry* rels_entry = find_entry(entries, "xl/_rels/workbook.xml.rels");
        if (id.empty() || rels_entry == nullptr) return {};
        const std::string rels = extract_zip_entry(bytes, *rels_entry);
        for (XmlTag rel = find_xml_tag(rels, 0, "Relationship"); rel.found() && rel.terminated();
             rel = find_xml_tag(rels, rel.end + 1, "Relationship")) {
            if (xml_attribute(rel.text, "Id") != id) continue;
            const std::string_view target = xml_attribute(rel.text, "Target");
            if (target.empty()) return {};
            return target.front() == '/' ? std::string(target.substr(1)) : "xl/" + std::string(target);
        }
        return {};
    };
    std::string path = by_relationship();
    // Only the fallback path is checked for existence here; a path from a relationship is checked
    // by the caller, whose message names it.
    if (path.empty()) {
        path = "xl/worksheets/sheet1.xml";
        if (find_entry(entries, path) == nullptr) fail_import("xlsx 中找不到工作表");
    }
    return path;
}

// The number format of every cell style (cellXfs), by style index. A workbook without
// styles, or with styles this reader cannot follow, shows everything as General.
std::vector<NumberFormat> read_style_formats(std::string_view bytes, const Entries& entries) {
    std::vector<NumberFormat> formats;
    const zipread::ZipEntry* entry = find_entry(entries, "xl/styles.xml");
    if (entry == nullptr) return formats;
    const std::string part = extract_zip_entry(bytes, *entry);
    std::vector<std::pair<std::int64_t, NumberFormat>> custom;
    // The bound keeps out numFmt tags that stand later in the part, such as those of conditional
    // formats. When the end tag is missing the offset is npos, and every numFmt is read.
    const std::size_t custom_end = find_text(part, "</numFmts>");
    for (XmlTag f = find_xml_tag(part, 0, "numFmt"); f.found() && f.terminated() && f.begin < custom_end;
         f = find_xml_tag(part, f.end + 1, "numFmt")) {
        const auto id = leading_integer<std::int64_t>(xml_attribute(f.text, "numFmtId"));
        // The code is unescaped first, since quotes inside the attribute are stored as entities.
        if (id) custom.emplace_back(*id, classify_format_code(xml_unescape(xml_attribute(f.text, "formatCode"))));
    }
    const XmlTag cell_xfs = find_xml_tag(part, 0, "cellXfs");
    if (!cell_xfs.found() || !cell_xfs.terminated() || cell_xfs.self_closing) return formats;
    const std::size_t end = find_text(part, "</cellXfs>", cell_xfs.end);
    // Starting behind the cellXfs tag and stopping at its end tag leaves out the xf entries of
    // other lists, which would shift the style indexes.
    for (XmlTag xf = find_xml_tag(part, cell_xfs.end + 1, "xf"); xf.found() && xf.terminated() && xf.begin < end;
         xf = find_xml_tag(part, xf.end + 1, "xf")) {
        if (formats.size() == kMaxCellStyles) break;
        // Every xf adds exactly one format, even if its id is missing or unreadable and counts as
        // 0, because cells refer to styles by position. A custom format goes before the built-in
        // one of the same id.
        const std::int64_t id = leading_integer<std::int64_t>(xml_attribute(xf.text, "numFmtId")).value_or(0);
        const auto found = std::find_if(custom.begin(), custom.end(), [id](const auto& c) { return c.first == id; });
        formats.push_back(found != custom.end() ? found->second : builtin_number_format(id));
    }
    return formats;
}

// The shared strings of a workbook, held end to end in one text.
class SharedStrings {
public:
    std::size_t size() const { return ends_.size(); }
    // Needs i < size(). After adding "ab", "" and "cde" the text is "abcde" and the ends are 2, 2
    // and 5, so at(1) is empty and at(2) runs from 2 to 5.
    std::string at(std::size_t i) const {
        const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
        return text_.substr(begin, ends_[i] - begin);
    }
    void add(std::string_view text) {
        text_ += text;
        ends_.push_back(static_cast<std::uint32_t>(text_.size()));
    }

private:
    std::string text_;               // never longer than its part, at most 64 MiB
    std::vector<std::uint32_t> ends_;  // where each string ends in text_
};

SharedStrings read_shared_strings(std::string_view bytes, const Entries& entries) {
    SharedStrings table;
    const zipread::ZipEntry* entry = find_entry(entries, "xl/sharedStrings.xml");
    if (entry == nullptr) return table;
    check_part(bytes, *entry, kMaxPartSize);
    PartText part(bytes, *entry, kMaxPartSize);
    for (std::size_t at = 0;;) {
        const XmlTag si = part.tag(at, "si");
        if (!si.found()) break;
        if (!si.terminated()) fail_import("xlsx 的共享字符串损坏");
        // Checked before adding, so exactly 1,000,000 strings are still accepted.
        if (table.size() == kMaxSharedStrings) fail_import("xlsx 共享字符串过多，请拆分后再导入");
        at = si.end + 1;
        if (!si.self_closing) {
            const std::size_t close = part.find("</si>", at);
            if (close == std::string::npos) fail_import("xlsx 的共享字符串损坏");
            const std::string text = collect_text_runs(part.text(at, close));
            require_text(text);
            // The text is validated once here, so cells that refer to it need no second check.
            table.add(text);
            at = close + 5;
        } else {
            // An empty entry still takes up an index; skipping it would make later cells show the
            // wrong string.
            table.add({});
        }
        // Lets the part drop what has been read. Offsets go on counting from the start of the
        // part, so `at` stays valid.
        part.release(at);
    }
    return table;
}

// What the reader needs of the worksheet before its rows: whether it merges cells and
// where its sheetData begins and ends (offsets, npos where missing). Reads the whole part
// without holding it, so a broken part is refused before anything in it is looked at.
struct SheetOutline {
    bool merged = false;
    std::size_t data = std::string_view::npos;      // "<sheetData"
    std::size_t open_end = std::string_view::npos;  // the ">" after it
    std::size_t end = std::string_view::npos;       // "</sheetData>" after that
};

SheetOutline outline_sheet(std::string_view bytes, const zipread::ZipEntry& entry) {
    constexpr std::size_t npos = std::string_view::npos;
    // "</sheetData>" has 12 bytes. If one piece ends in "</sheetDa" and the next begins with
    // "ta>", the 11 bytes kept from before make the whole tag visible.
    constexpr std::size_t kOverlap = 11;  // one byte less than the longest text looked for
    SheetOutline outline;
    zipread::EntryReader reader(bytes, entry, kMaxPartSize);
    std::string window;  // the last bytes of the pieces before and the newest piece
    std::size_t base = 0;
    zipread::ZipFailure failure;
    for (std::string_view piece;;) {
        if (!reader.next(piece, failure)) fail_zip(failure);
        if (piece.empty()) break;
        window += piece;
        // Takes and returns offsets in the whole part, while the search runs in the window, which
        // starts at base. A start before the window is moved up to its first byte.
        const auto find = [&](std::string_view needle, std::size_t from) {
            const std::size_t at = find_text(window, needle, from > base ? from - base : 0);
            return at == npos ? npos : base + at;
        };
        // Merged cells are listed after sheetData, so the scan must go on to the end of the part
        // even when the other offsets are known.
        if (!outline.merged) outline.merged = find("<mergeCell", 0) != npos;
        if (outline.data == npos) outline.data = find("<sheetData", 0);
        // Each search waits for the one before it, and this order lets a single piece settle all
        // three offsets.
        if (outline.data != npos && outline.open_end == npos) outline.open_end = find(">", outline.data);
        if (outline.open_end != npos && outline.end == npos) outline.end = find("</sheetData>", outline.open_end + 1);
        // A window of 100 bytes loses its first 89, and base grows by the same 89, so base plus a
        // window position remains an offset in the part.
        const std::size_t drop = window.size() - std::min(window.size(), kOverlap);
        window.erase(0, drop);
        base += drop;
    }
    return outline;
}

// The column of a cell reference's letters: A is 0, XFD the last one allowed. No letters
// give 0.
std::int64_t column_of(std::string_view reference) {
    std::int64_t number = 0;
    for (const char c : reference) {
        int letter = 0;
        if (c >= 'A' && c <= 'Z') letter = c - 'A' + 1;
        else if (c >= 'a' && c <= 'z') letter = c - 'a' + 1;
        else break;
        // For "AB12", A gives 1 and B gives 1 * 26 + 2 = 28, so the column is 27; the digit ends
        // the loop. Checking the limit after each letter also keeps a long run of letters from
        // overflowing the number.
        number = number * 26 + letter;
        if (number > kMaxColumns) fail_import("xlsx 的单元格列号超出范围（最多 16384 列）");
    }
    return number > 0 ? number - 1 : 0;
}

// The rows of one worksheet, kept within the reader's bounds as they are read.
class SheetReader {
public:
    // The shared strings and formats are held by reference and must outlive the reader.
    SheetReader(const SharedStrings& shared, const std::vector<NumberFormat>& formats, bool date1904,
                std::size_t max_data_rows, std::size_t max_columns)
        : shared_(shared),
          formats_(formats),
          date1904_(date1904),
          max_data_rows_(max_data_rows),
          max_columns_(max_columns) {}

    void read(PartText& sheet, const SheetOutline& outline) {
        if (outline.data == std::string_view::npos) fail_import("xlsx 的工作表缺少 sheetData");
        if (outline.open_end == std::string_view::npos || outline.end == std::string_view::npos) {
            fail_import("xlsx 的工作表损坏");
        }
        const std::size_t end = outline.end;
        std::int32_t number = 0;
        // The loop stops once max_data_rows_ + 1 rows are kept. With a limit of 1000, up to 1001
        // come back, which is enough for the caller to see that the limit was passed. The header
        // and blank rows do not count.
        for (XmlTag row = sheet.tag(outline.open_end + 1, "row");
             row.found() && row.begin < end && row.terminated() && rows_.size() <= max_data_rows_;) {
            // A row without a readable r follows on from the one before it: after row 5 comes 6.
            // At the largest int32 the number stays put, since adding one would overflow.
            number = number == std::numeric_limits<std::int32_t>::max() ? number : number + 1;
            const std::string_view r = xml_attribute(row.text, "r");
            if (const auto n = leading_integer<std::int32_t>(r); !r.empty() && n) number = *n;
            std::size_t next = row.end + 1;
            if (!row.self_closing) {
                const std::size_t close = sheet.find("</row>", next);
                if (close == std::string_view::npos || close > end) break;
                // read_cells leaves its result in cells_, which keep_row consumes at once, because
                // the next row overwrites it. The cells own copies of their text, so the part may
                // be released afterwards.
                read_cells(sheet.text(next, close));
                keep_row(number);
                next = close + 6;
            }
            sheet.release(next);
            row = sheet.tag(next, "row");
        }
    }

    SheetTable finish() {
        // Also reached when row 1 exists but is blank, since keep_row skips blank rows before it
        // looks for the header.
        if (!header_found_) fail_import("第 1 行必须是表头");
        SheetTable table;
        for (const std::string& caption : header_) table.header.emplace_back(trim_blank(caption));
        while (!table.header.empty() && table.header.back().empty()) table.header.pop_back();
        if (table.header.empty()) fail_import("第 1 行必须是表头，且不能为空");
        // Trailing empty captions were dropped above; here the header grows to the widest data
        // row. Captions in A and B with a row reaching D give four captions, the last two empty.
        table.header.resize(std::max(table.header.size(), widest_));
        table.rows = std::move(rows_);
        return table;
    }

private:
    // Comparing with the remaining room instead of the sum avoids overflow; the total never passes
    // the limit, so the subtraction cannot wrap.
    void count_positions(std::size_t n) {
        if (n > kMaxCellPositions - positions_) fail_import("xlsx 单元格过多，请拆分后再导入");
        positions_ += n;
    }

    void count_text(std::size_t n) {
        if (n > kMaxTextBytes - text_bytes_) fail_import(kTooLargeMessage);
        text_bytes_ += n;
    }

    // The text of a cell from its content; shared strings were checked when read, the
    // other texts are checked here.
    std::string cell_text(std::string_view content, std::string_view type) const {
        std::string text;
        if (type == "inlineStr") {
            const std::size_t is = content.find("<is");
            if (is != std::string_view::npos) text = collect_text_runs(content.substr(is));
            require_text(text);
            return text;
        }
        const XmlTag v = find_xml_tag(content, 0, "v");
        if (v.found() && v.terminated() && !v.self_closing) {
            const std::size_t close = content.find("</v>", v.end + 1);
            if (close != std::string_view::npos) text = xml_unescape(content.substr(v.end + 1, close - v.end - 1));
        }
        // Only type "s" holds an index. Every other type returns its stored text, and an "s" cell
        // without a value is blank, not an error.
        if (type != "s" || text.empty()) {
            require_text(text);
            return text;
        }
        const LeadingInteger index = scan_leading_integer(text);
        if (index.digits == 0 || index.overflow) fail_import("xlsx 的共享字符串索引无效");
        // "-0" still counts as index 0; other negative numbers and anything at or past the table's
        // size are refused.
        if ((index.negative && index.magnitude > 0) || index.magnitude >= shared_.size()) {
            fail_import("xlsx 的共享字符串索引越界");
        }
        return shared_.at(static_cast<std::size_t>(index.magnitude));
    }

    // What a spreadsheet shows for a cell of the type and style with this stored text; none
    // for a text or a blank.
    std::optional<CellNote> note_of(std::size_t column, std::string_view type, std::string_view style,
                                    const std::string& text) const {
        if (text.empty()) return std::nullopt;
        if (type == "e") return CellNote{column, true, {}, {}};
        // No type means a number, just as "n" does; other types get no note.
        if (!type.empty() && type != "n") return std::nullopt;
        NumberFormat format;
        // A style that is missing, unreadable, negative or past the table leaves the default
        // format in place.
        if (const auto index = leading_integer<std::int64_t>(style); index && *index >= 0 &&
                                                                     static_cast<std::uint64_t>(*index) < formats_.size()) {
            format = formats_[static_cast<std::size_t>(*index)];
        }
        CellNote note{column, false, shown_number(text, format), {}};
        if (format.form == NumberForm::date) note.day = serial_day(text, date1904_);
        return note;
    }

    // Fills cells_ with the row's cells as (column, text, note), in the row's order.
    void read_cells(std::string_view content) {
        cells_.clear();
        // Starting at -1 puts a first cell without a reference into column 0; later ones follow
        // the cell before them.
        std::int64_t column = -1;
        for (XmlTag c = find_xml_tag(content, 0, "c"); c.found() && c.terminated();) {
            const std::string_view r = xml_attribute(c.text, "r");
            column = r.empty() ? column + 1 : column_of(r);
            // Needed besides the check in column_of: a cell without a reference right after XFD
            // would land in column 16384.
            if (column >= kMaxColumns) fail_import("xlsx 的单元格列号超出范围（最多 16384 列）");
            std::string text;
            std::optional<CellNote> note;
            std::size_t next = c.end + 1;
            if (!c.self_closing) {
                const std::size_t close = content.find("</c>", c.end + 1);
                if (close == std::string_view::npos) break;
                const std::string_view type = xml_attribute(c.text, "t");
                text = cell_text(content.substr(c.end + 1, close - c.end - 1), type);
                // Once a row was too wide, no more data cells are kept, so their notes are not
                // worked out. Their texts are still read, checked and counted.
                if (!too_wide_) note = note_of(static_cast<std::size_t>(column), type, xml_attribute(c.text, "s"), text);
                next = close + 4;
            }
            // Counted before the cell is stored, so cells of rows that later prove blank use up
            // the limits too.
            count_positions(1);
            count_text(text.size());
            cells_.push_back({static_cast<std::size_t>(column), std::move(text), std::move(note)});
            c = find_xml_tag(content, next, "c");
        }
    }

    void keep_row(std::int32_t number) {
        const bool blank = std::all_of(cells_.begin(), cells_.end(),
                                       [](const ReadCell& cell) { return trim_blank(cell.text).empty(); });
        if (blank) return;
        std::size_t width = 0;
        for (const ReadCell& cell : cells_) width = std::max(width, cell.column + 1);
        // Only the gaps are new: every cell read is counted already.
        count_positions(width - std::min(width, cells_.size()));
        // The row numbered 1 is the header wherever it stands in the sheet, and a second non-blank
        // one is ignored.
        if (number != 1) {
            widest_ = std::max(widest_, width);
            // Such a row widens the header past what the caller accepts, so the rows'
            // cells can never be used: none is kept from here on.
            if (width > max_columns_ && !too_wide_) {
                too_wide_ = true;
                // The entries stay with their row numbers and lose only their content, so the row
                // count that ends the reading loop still holds.
                for (SheetRow& kept : rows_) kept = {kept.row, {}, {}};
            }
            if (too_wide_) {
                rows_.push_back({number, {}, {}});
                return;
            }
        } else if (header_found_) {
            return;
        }
        std::vector<std::string> cells(width);
        // A later cell in the same column replaces an earlier one, its note too.
        std::vector<const ReadCell*> last(width, nullptr);
        // Only the text is moved out. The note stays in cells_, and the pointers in last hold
        // because cells_ does not change before the next row.
        for (ReadCell& cell : cells_) {
            cells[cell.column] = std::move(cell.text);
            last[cell.column] = &cell;
        }
        if (number == 1) {
            header_found_ = true;
            header_ = std::move(cells);
            return;
        }
        std::vector<CellNote> notes;
        // Going by column, not by the order in the file, leaves the notes sorted with at most one
        // per column, as the binary search in SheetRow::note requires.
        for (const ReadCell* cell : last) {
            if (cell != nullptr && cell->note) notes.push_back(*cell->note);
        }
        rows_.push_back({number, std::move(cells), std::move(notes)});
    }

    struct ReadCell {
        std::size_t column;
        std::string text;
        std::optional<CellNote> note;
    };

    const SharedStrings& shared_;
    const std::vector<NumberFormat>& formats_;
    const bool date1904_;
    const std::size_t max_data_rows_;
    const std::size_t max_columns_;
    std::vector<ReadCell> cells_;
    std::vector<SheetRow> rows_;
    std::vector<std::string> header_;
    bool header_found_ = false;
    std::size_t widest_ = 0;  // the widest data row
    // A data row reached max_columns_: the rows are kept without their cells.
    bool too_wide_ = false;
    std::size_t positions_ = 0;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace

// Returns null when the column has no note, as for text and blank cells. The pointer leads into
// notes and ends with them.
const CellNote* SheetRow::note(std::size_t column) const {
    const auto found = std::lower_bound(notes.begin(), notes.end(), column,
                                        [](const CellNote& n, std::size_t c) { return n.column < c; });
    return found != notes.end() && found->column == column ? &*found : nullptr;
}

// Never returns. Callers rely on that, for instance when they dereference an entry right after a
// failed null check.
void fail_import(const std::string& message) { throw AppError("IMPORT_INVALID", message); }

SheetTable read_xlsx_sheet(std::string_view bytes, std::size_t max_data_rows, std::size_t max_columns) {
    const Entries entries = read_zip_directory(bytes);
    // Adds up the sizes the directory declares before anything is decompressed, so an archive that
    // announces too much is refused early.
    std::uint64_t declared = 0;
    for (const zipread::ZipEntry& entry : entries) {
        declared += entry.uncompressed_size;
        if (declared > kMaxDeclaredSize) fail_import(kTooLargeMessage);
    }
    const std::string workbook = read_workbook(bytes, entries);
    const std::string path = first_sheet_path(bytes, entries, workbook);
    const zipread::ZipEntry* sheet_entry = find_entry(entries, path);
    if (sheet_entry == nullptr) fail_import("xlsx 中找不到工作表文件: " + path);
    // Comes before the shared strings and styles, so a sheet with merged cells is refused without
    // loading either.
    const SheetOutline outline = outline_sheet(bytes, *sheet_entry);
    if (outline.merged) fail_import("文件中存在合并单元格，请先取消合并再导入");
    const SharedStrings shared = read_shared_strings(bytes, entries);
    const std::vector<NumberFormat> formats = read_style_formats(bytes, entries);
    SheetReader reader(shared, formats, uses_1904_dates(workbook), max_data_rows, max_columns);
    // Opens the sheet part again from its start; the outline's offsets fit because both passes
    // read the same entry.
    PartText sheet(bytes, *sheet_entry, kMaxPartSize);
    reader.read(sheet, outline);
    return reader.finish();
}

}  // namespace vantri
