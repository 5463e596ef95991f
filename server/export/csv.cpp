#include "export/csv.h"

#include "core/logger.h"
#include "export/downloads.h"

#include <memory>

namespace vantri {

namespace {

constexpr const char* kCsvType = "text/csv; charset=utf-8";

}  // namespace

void csv_append_field(std::string& out, const std::string& field) {
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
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
