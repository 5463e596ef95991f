// libFuzzer target: the workbook reader with the import's row limit over any bytes. A
// finding is anything but a table or an import refusal: a crash, a sanitizer report, a
// leak, another exception, or a table that breaks the reader's promises (valid UTF-8
// without NUL, a header, the row limit plus one, columns up to XFD, and with the item
// import's column limit the same refusal, header and row numbers as without one).
#include "core/app_error.h"
#include "core/text/utf8_text.h"
#include "exchange/xlsx_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kImportRowLimit = 5000;
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kItemColumns = 8;

void require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken promise: %s\n", what);
        std::abort();
    }
}

void require_text(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t n = vantri::utf8_char_length(text, at);
        require(n != 0 && text[at] != '\0', "cell text is valid UTF-8 without NUL");
        at += n;
    }
}

// The refusal, or the header and the row numbers, of reading with the column limit.
struct Outcome {
    std::string refusal;
    std::vector<std::string> header;
    std::vector<std::int32_t> rows;

    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view bytes, std::size_t columns, bool check) {
    Outcome outcome;
    try {
        const vantri::SheetTable table = vantri::read_xlsx_sheet(bytes, kImportRowLimit, columns);
        outcome.header = table.header;
        for (const vantri::SheetRow& row : table.rows) outcome.rows.push_back(row.row);
        if (!check) return outcome;
        require(std::any_of(table.header.begin(), table.header.end(), [](const auto& c) { return !c.empty(); }),
                "a header");
        require(table.header.size() <= kMaxColumns, "columns end at XFD");
        require(table.rows.size() <= kImportRowLimit + 1, "reading stops past the row limit");
        for (const std::string& caption : table.header) require_text(caption);
        for (const vantri::SheetRow& row : table.rows) {
            require(row.row != 1 && !row.cells.empty() && row.cells.size() <= table.header.size(), "row shape");
            for (const std::string& cell : row.cells) require_text(cell);
        }
    } catch (const vantri::AppError& e) {
        require(e.code == "IMPORT_INVALID" || e.code == "IMPORT_TOO_LARGE", "only import refusals");
        outcome.refusal = e.what();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    require(read(bytes, kMaxColumns, true) == read(bytes, kItemColumns, false),
            "a column limit changes no refusal, header or row number");
    return 0;
}
