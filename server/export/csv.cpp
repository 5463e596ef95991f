#include "export/csv.h"

#include "core/logger.h"
#include "export/downloads.h"

#include <memory>
#include <string_view>

namespace vantri {

namespace {

constexpr const char* kCsvType = "text/csv; charset=utf-8";

// The digits of a number a spreadsheet keeps.
constexpr std::size_t kSpreadsheetDigits = 15;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A sign, digits, at most one "." with digits after it, and perhaps a "%": how amounts,
// quantities and shares are written. A spreadsheet reads such a cell as a number whatever
// its first character.
bool is_number_text(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && is_digit(text[at])) ++at;
        return at > from;
    };
    if (!digits()) return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (!digits()) return false;
    }
    if (at < text.size() && text[at] == '%') ++at;
    return at == text.size();
}

// What a spreadsheet takes for a formula: the first character starts one ("=", "+", "-",
// "@") or is dropped before one is looked for (tab, CR), and the text is no number.
bool reads_as_formula(std::string_view field) {
    if (field.empty()) return false;
    switch (field.front()) {
        case '=': case '+': case '-': case '@': case '\t': case '\r': return !is_number_text(field);
        default: return false;
    }
}

// Digits alone after an optional sign, which a spreadsheet reads as a number that it
// shows and saves otherwise: a "+" is dropped, so are leading zeros (0123 becomes 123),
// and digits past the fifteenth are rounded away.
bool reads_as_other_number(std::string_view field) {
    const bool plus = field.starts_with('+');
    if (plus || field.starts_with('-')) field.remove_prefix(1);
    if (field.empty()) return false;
    for (const char c : field) {
        if (!is_digit(c)) return false;
    }
    return plus || (field.size() > 1 && field.front() == '0') || field.size() > kSpreadsheetDigits;
}

}  // namespace

bool csv_guarded(std::string_view field) { return reads_as_formula(field) || reads_as_other_number(field); }

void csv_append_field(std::string& out, const std::string& field) {
    const bool guarded = csv_guarded(field);
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        if (guarded) out += '\'';
        out += field;
        return;
    }
    out += '"';
    if (guarded) out += '\'';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string csv_escape(const std::string& field) {
    std::string out;
    csv_append_field(out, field);
    return out;
}

void csv_append_row(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += ',';
        csv_append_field(out, cells[i]);
    }
    out += "\r\n";
}

bool csv_flush_if_full(httplib::DataSink& sink, CsvStream& stream) {
    if (stream.buffer.size() < kCsvFlushBytes) return true;
    const bool written = sink.write(stream.buffer.data(), stream.buffer.size());
    stream.buffer.clear();
    return written;
}

void send_csv(httplib::Response& res, const std::string& filename, const std::string& body) {
    set_attachment(res, filename);
    std::string content;
    content.reserve(kUtf8Bom.size() + body.size());
    content += kUtf8Bom;
    content += body;
    res.set_content(std::move(content), kCsvType);
}

void send_csv_stream(httplib::Response& res, const std::string& filename, CsvWriter writer) {
    set_attachment(res, filename);
    res.set_chunked_content_provider(
        kCsvType, [writer = std::move(writer)](std::size_t, httplib::DataSink& sink) {
            try {
                CsvStream stream;
                if (!writer(sink, stream)) return false;
                if (!stream.buffer.empty() && !sink.write(stream.buffer.data(), stream.buffer.size())) return false;
                sink.done();
                return true;
            } catch (const std::exception& e) {
                log_error(std::string("导出中断: ") + e.what());
            } catch (...) {
                log_error("导出中断: 未知异常");
            }
            return false;
        });
}

}  // namespace vantri
