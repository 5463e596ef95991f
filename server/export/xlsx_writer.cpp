/*
 * Turns rows of cells into a one-sheet workbook, either in memory or by way of temporary files.
 * Both routes build rows with append_row_xml and take the surrounding parts from fixed_members,
 * which keeps their output alike. The streaming route gathers XML in pending_ and flushes it to a
 * first temporary file while keeping a running CRC and size. finish needs both totals before it
 * can start the worksheet's ZIP entry, so it closes that file and then copies it into a second
 * one. Once ok_ is false, rows are ignored and finish returns an empty path.
 */
#include "export/xlsx_writer.h"

#include "core/disk_full.h"
#include "core/money.h"
#include "core/text/cell_escape.h"
#include "core/text/path_text.h"
#include "core/text/utf8_text.h"
#include "export/zip_writer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace vantri {

namespace {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

constexpr std::string_view kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>)";

constexpr std::string_view kRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

constexpr std::string_view kWorkbookHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name=")";
constexpr std::string_view kWorkbookTail = R"(" sheetId="1" r:id="rId1"/></sheets></workbook>)";

constexpr std::string_view kWorkbookRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>)";

// Cells refer to the cellXfs entries by position: 0 is plain, 1 is bold and centred, 2 uses number
// format 164, "0.00". append_row_xml writes positions 1 and 2 as literals, so inserting a style
// before them would restyle headers and amounts.
constexpr std::string_view kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="0.00"/></numFmts><fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="3"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1" applyAlignment="1"><alignment horizontal="center"/></xf><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles><dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium2" defaultPivotStyle="PivotStyleLight16"/></styleSheet>)";

constexpr std::string_view kSheetHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData>)";
constexpr std::string_view kSheetTail = "</sheetData></worksheet>";

// Pins the length of each literal above, so an edit that adds or drops a byte fails to compile
// until its number is changed too. An edit that keeps the length passes.
static_assert(kDeclaration.size() == 55 && kContentTypes.size() == 679 && kRootRels.size() == 295 &&
              kWorkbookHead.size() == 230 && kWorkbookTail.size() == 47 && kWorkbookRels.size() == 423 &&
              kStyles.size() == 1101 && kSheetHead.size() == 237 && kSheetTail.size() == 24);

// Flushing starts above this size: 65,535 pending bytes stay in memory, 65,536 go out.
constexpr std::size_t kPendingLimit = 65'535;
constexpr std::size_t kCopyBlock = 65'536;
constexpr int kTempNameTries = 16;
// The largest value a 32-bit ZIP size field holds; finish gives up on a larger worksheet before it
// narrows size_.
constexpr std::uint64_t kMaxMemberSize = 0xFFFFFFFFull;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// U+FFFE and U+FFFF: well-formed UTF-8 that XML 1.0 still forbids (surrogates and values
// past U+10FFFF never get this far, they are not well-formed UTF-8).
bool is_xml_noncharacter(std::string_view utf8_char) {
    return utf8_char == "\xEF\xBF\xBE" || utf8_char == "\xEF\xBF\xBF";
}

// Copies text byte by byte for ASCII and character by character above it. The result fits both
// element content and a double-quoted attribute, as quotes are escaped too.
void append_xml_escaped(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_char_length(text, i);
            // A length of 0 marks a malformed sequence. Skipping just one byte lets decoding
            // resume at the next, so two stray bytes in a row give two replacement characters.
            if (length == 0) {
                out += kReplacement;
                ++i;
            } else if (is_xml_noncharacter(text.substr(i, length))) {
                out += kReplacement;
                i += length;
            } else {
                out.append(text.data() + i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Other control bytes produce no output, because XML 1.0 cannot hold them even as
                // character references.
                if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += static_cast<char>(c);
        }
        ++i;
    }
}

// A cell's text: a control character that XML cannot hold (and CR, which XML readers
// turn into LF) as "_x" + its four hex digits + "_", an underscore that would otherwise
// start such an escape as "_x005F_", everything else (NUL, which no reader takes, dropped)
// as append_xml_escaped writes it.
void append_cell_text(std::string& out, std::string_view text) {
    // from is the start of the run not yet written. Runs end only at ASCII bytes, so a cut never
    // splits a multi-byte character. For "a", CR, "b" the loop writes "a" and the escape, sets
    // from to 2, and the line after the loop writes "b".
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // NUL does not count as control here, so it stays in its run and append_xml_escaped drops
        // it.
        const bool control = c > 0 && c < 0x20 && c != '\t' && c != '\n';
        if (!control && !(c == '_' && cell_escape_at(text, i))) continue;
        append_xml_escaped(out, text.substr(from, i - from));
        append_cell_escape(out, c);
        from = i + 1;
    }
    append_xml_escaped(out, text.substr(from));
}

// row_index counts from 0 but references count from 1: the third cell at row_index 4 becomes C5.
// An empty cell list still writes its row element, so the numbering has no gap. The header flag
// changes text cells only.
void append_row_xml(std::string& out, std::uint64_t row_index, const std::vector<Cell>& cells, bool header) {
    const std::string row_number = std::to_string(row_index + 1);
    out += "<row r=\"";
    out += row_number;
    out += "\">";
    std::uint64_t column = 0;
    for (const Cell& cell : cells) {
        out += "<c r=\"";
        out += column_letters(++column);
        out += row_number;
        out += '"';
        switch (cell.kind) {
            // Number text goes out without escaping, so value must already be a plain number, as
            // Cell::integer and Cell::amount make it.
            case Cell::kInteger:
                out += "><v>";
                out += cell.value;
                out += "</v></c>";
                break;
            case Cell::kAmount:
                out += " s=\"2\"><v>";
                out += cell.value;
                out += "</v></c>";
                break;
            default:
                // xml:space="preserve" keeps leading and trailing spaces, which a reader may
                // otherwise trim.
                out += header ? " s=\"1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                              : " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
                append_cell_text(out, cell.value);
                out += "</t></is></c>";
        }
    }
    out += "</row>";
}

std::vector<Cell> text_cells(const std::vector<std::string>& values) {
    std::vector<Cell> cells;
    cells.reserve(values.size());
    for (const std::string& v : values) cells.push_back(Cell::text(v));
    return cells;
}

// The title lands inside the name attribute, so it needs the quote escape as well as those for
// markup.
std::string workbook_xml(const std::string& title) {
    std::string xml(kWorkbookHead);
    append_xml_escaped(xml, title);
    xml += kWorkbookTail;
    return xml;
}

// Members 1 to 5; the worksheet follows them.
std::vector<std::pair<std::string, std::string>> fixed_members(const std::string& title) {
    return {{"[Content_Types].xml", std::string(kContentTypes)},
            {"_rels/.rels", std::string(kRootRels)},
            {"xl/workbook.xml", workbook_xml(title)},
            {"xl/_rels/workbook.xml.rels", std::string(kWorkbookRels)},
            {"xl/styles.xml", std::string(kStyles)}};
}

constexpr const char* kSheetMember = "xl/worksheets/sheet1.xml";

struct TempFile {
    std::string path;  // empty: none could be made
    std::unique_ptr<platform::PrivateOutputFile> file;
    std::string tried;     // when none was made: the last name tried
    std::error_code error;  // and why it failed
};

// Draws names until a file is created, then hands over its path and open file. An empty path means
// failure, with tried and error describing the last attempt for note_failure.
TempFile create_temp_file(std::string_view suffix) {
    TempFile temp;
    for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
        try {
            temp.tried = make_temp_path(suffix);
        } catch (const std::exception&) {
            // No name could be made. tried and error keep what an earlier attempt left, and are
            // still empty on the first.
            return temp;
        }
        platform::NewPrivateFile made = platform::create_new_private_file(path_from_utf8(temp.tried));
        temp.error = made.error;
        if (made.result == platform::NewFileResult::created) {
            temp.path = std::move(temp.tried);
            temp.file = std::move(made.file);
            return temp;
        }
        // Only a definite failure stops the loop; any other result that is not created leads to a
        // new name.
        if (made.result == platform::NewFileResult::failed) return temp;
    }
    return temp;
}

// The error_code overload reports a failed removal instead of throwing, which matters because the
// StreamSheet destructor calls this.
void remove_quietly(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path_from_utf8(path), ignored);
}

}  // namespace

Cell Cell::integer(std::int64_t value) { return Cell{kInteger, std::to_string(value)}; }

Cell Cell::amount(std::int64_t cents) { return Cell{kAmount, format_cents(cents)}; }

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_xml_escaped(out, text);
    return out;
}

// Base 26 without a zero digit, hence the decrement before each division. For 28: 27 % 26 = 1
// gives "B", 27 / 26 leaves 1, which becomes 0 and gives "A", so the result is "AB". Number 0
// gives an empty string.
std::string column_letters(std::uint64_t number) {
    std::string letters;
    while (number > 0) {
        --number;
        letters.insert(letters.begin(), static_cast<char>('A' + number % 26));
        number /= 26;
    }
    return letters;
}

std::string row_xml(std::uint64_t row_index, const std::vector<Cell>& cells, bool header) {
    std::string out;
    append_row_xml(out, row_index, cells, header);
    return out;
}

std::string sanitize_sheet_title(std::string title) {
    for (char& c : title) {
        if (c == '[' || c == ']' || c == '*' || c == '/' || c == ':' || c == '?' || c == '\\') c = ' ';
    }
    if (title.empty()) return "报表";
    // Spreadsheet programs limit sheet names to 31 characters, and 31 bytes can never hold more
    // than that. Eleven three-byte characters, 33 bytes, are cut to ten, 30 bytes.
    if (title.size() > 31) {
        title.resize(utf8_prefix(title, 31).size());
        while (!title.empty() && title.back() == ' ') title.pop_back();
    }
    return title;
}

// Joins two 32-bit draws into one 64-bit number, zero-padded to 16 hex digits. The name is not
// reserved; create_temp_file relies on exclusive creation to settle clashes.
std::string make_temp_path(std::string_view suffix) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    std::random_device random;
    const std::uint64_t high = static_cast<std::uint32_t>(random());
    const std::uint64_t low = static_cast<std::uint32_t>(random());
    char name[64];
    std::snprintf(name, sizeof name, "vantri-xlsx-%016llx", static_cast<unsigned long long>((high << 32) | low));
    return path_to_utf8(dir / path_from_utf8(std::string(name) + std::string(suffix)));
}

Sheet::Sheet(std::string title) : title(sanitize_sheet_title(std::move(title))) {}

// Each add method pushes to rows and header_flags together, because build_xlsx_bytes reads both
// with the same index.
void Sheet::add_header(const std::vector<std::string>& labels) {
    rows.push_back(text_cells(labels));
    header_flags.push_back(true);
}

void Sheet::add_row(std::vector<Cell>&& cells) {
    rows.push_back(std::move(cells));
    header_flags.push_back(false);
}

void Sheet::add_text_row(const std::vector<std::string>& values) {
    rows.push_back(text_cells(values));
    header_flags.push_back(false);
}

// Holds the whole worksheet and then the whole archive in memory, so its cost grows with the row
// count.
std::string build_xlsx_bytes(const Sheet& sheet) {
    std::string worksheet(kSheetHead);
    for (std::size_t i = 0; i < sheet.rows.size(); ++i) append_row_xml(worksheet, i, sheet.rows[i], sheet.header_flags[i]);
    worksheet += kSheetTail;
    auto members = fixed_members(sheet.title);
    members.emplace_back(kSheetMember, std::move(worksheet));
    return xlsx::build_zip(members);
}

// If no file can be made, ok_ keeps its initial false and the object stays usable but inert: rows
// are dropped and finish returns "".
StreamSheet::StreamSheet(std::string title) : title_(sanitize_sheet_title(std::move(title))), crc_(xlsx::kCrcStart) {
    TempFile temp = create_temp_file(".sheet");
    if (temp.path.empty()) {
        note_failure(temp.tried, temp.error);
        return;
    }
    temp_path_ = std::move(temp.path);
    file_ = std::move(temp.file);
    ok_ = true;
    // The sheet head waits in pending_ like any row, so the first flush counts it in the CRC and
    // size.
    pending_ = kSheetHead;
}

// Closes before removing, since some platforms refuse to delete an open file. After a successful
// finish both members are empty and nothing happens here; after a failed one the worksheet file is
// still removed.
StreamSheet::~StreamSheet() {
    if (file_) file_->close();
    if (!temp_path_.empty()) remove_quietly(temp_path_);
}

void StreamSheet::add_header(const std::vector<std::string>& labels) { write_row(text_cells(labels), true); }

void StreamSheet::add_text_row(const std::vector<std::string>& values) { write_row(text_cells(values), false); }

// Appends first and checks the size afterwards, so pending_ can exceed the limit by the length of
// one row. row_count_ is passed before it is raised, as append_row_xml expects an index from 0.
void StreamSheet::write_row(const std::vector<Cell>& cells, bool header) {
    if (!ok_) return;
    append_row_xml(pending_, row_count_, cells, header);
    if (pending_.size() > kPendingLimit) flush();
    ++row_count_;
}

void StreamSheet::flush() {
    if (pending_.empty()) return;
    if (!ok_) {
        pending_.clear();
        return;
    }
    // CRC and size must cover exactly the bytes written, in the same order, because finish puts
    // them in the ZIP header without reading the file again.
    crc_ = xlsx::crc32_update(crc_, pending_);
    size_ += pending_.size();
    std::ostream& out = file_->stream();
    out.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    if (!out) {
        ok_ = false;
        note_failure(temp_path_, file_->error());
    }
}

// Other errors leave disk_full_at_ as it was; a later full disk replaces the earlier path.
void StreamSheet::note_failure(const std::string& path, const std::error_code& error) {
    if (is_disk_full(error)) disk_full_at_ = path;
}

std::string StreamSheet::finish() {
    if (!ok_) return {};
    pending_ += kSheetTail;
    flush();
    // After a failed flush ok_ is false, so close is skipped and the failure already noted is not
    // noted again. A close that fails counts as a failed write, since buffered bytes may reach the
    // disk only then.
    const bool sheet_written = ok_ && file_->close();
    if (ok_ && !sheet_written) note_failure(temp_path_, file_->error());
    file_.reset();
    // From here on a second finish or a late row does nothing, whatever the outcome below.
    ok_ = false;
    if (!sheet_written || size_ > kMaxMemberSize) return {};

    TempFile workbook = create_temp_file(".xlsx");
    if (workbook.path.empty()) {
        note_failure(workbook.tried, workbook.error);
        return {};
    }
    std::ostream& out = workbook.file->stream();
    xlsx::ZipWriter zip(out);
    for (const auto& [name, data] : fixed_members(title_)) zip.add(name, data);
    // The running CRC gets its final inversion here. The size check above makes the cast lossless.
    zip.begin_entry(kSheetMember, crc_ ^ 0xFFFFFFFFu, static_cast<std::uint32_t>(size_));

    // Copies at most 64 KiB at a time and never past size_: 150,000 bytes go as 65,536, 65,536 and
    // 18,928. A file that cannot be opened or ends early leaves copied short, which the check
    // below catches. The inner scope closes the input before the file is removed.
    std::uint64_t copied = 0;
    {
        std::ifstream in(path_from_utf8(temp_path_), std::ios::binary);
        std::vector<char> block(kCopyBlock);
        while (in && out && copied < size_) {
            const auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(kCopyBlock, size_ - copied));
            in.read(block.data(), want);
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            out.write(block.data(), got);
            copied += static_cast<std::uint64_t>(got);
        }
    }
    // The partial workbook is deleted here because the destructor knows only temp_path_.
    if (copied != size_ || !out) {
        workbook.file->close();
        note_failure(workbook.path, workbook.file->error());
        remove_quietly(workbook.path);
        return {};
    }
    zip.finish();
    // Nothing checks the stream after the directory is written, so the result of close decides
    // whether the workbook is complete.
    if (!workbook.file->close()) {
        note_failure(workbook.path, workbook.file->error());
        remove_quietly(workbook.path);
        return {};
    }
    // Clearing the path tells the destructor there is nothing left to remove. The workbook file
    // now belongs to the caller.
    remove_quietly(temp_path_);
    temp_path_.clear();
    return workbook.path;
}

}  // namespace vantri
