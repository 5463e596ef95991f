/*
 * Sends exports as attachments and writes the block of heading rows that CSV and both kinds of
 * sheet share. A streamed sheet is finished into a temporary file, which send_xlsx_file then
 * serves in blocks and deletes; a workbook already in memory goes out through send_xlsx_bytes.
 * When no file results, the client gets an error answer instead of an attachment.
 */
#include "export/downloads.h"

#include "core/disk_full.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "export/csv.h"
#include "export/xlsx_writer.h"
#include "http/route_helpers.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace vantri {

namespace {

constexpr std::size_t kSendBlock = 65'536;
constexpr const char* kAmountNote = "金额单位为元，由整数分按 1 元 = 100 分换算并保留两位小数，无浮点误差";

// The last, empty row sets the heading apart from the table; in CSV it becomes a bare line end.
std::vector<std::vector<std::string>> header_rows(const std::string& title, const std::string& filter_text) {
    return {{"报表", title}, {"筛选条件", filter_text}, {"导出时间", now_text()}, {"金额说明", kAmountNote}, {}};
}

template <typename Target>
void add_header_rows(Target& sheet, const std::string& title, const std::string& filter_text) {
    for (const auto& row : header_rows(title, filter_text)) sheet.add_text_row(row);
}

}  // namespace

void set_attachment(httplib::Response& res, const std::string& filename) {
    res.set_header("Content-Disposition", "attachment; filename=\"" + filename + "\"");
}

std::string date_stamp() {
    // Relies on now_text() starting with YYYY-MM-DD, which becomes YYYYMMDD.
    std::string date = now_text().substr(0, 10);
    std::erase(date, '-');
    return date;
}

void write_export_header(std::string& csv, const std::string& title, const std::string& filter_text) {
    for (const auto& row : header_rows(title, filter_text)) csv_append_row(csv, row);
}

void write_export_header(Sheet& sheet, const std::string& title, const std::string& filter_text) {
    add_header_rows(sheet, title, filter_text);
}

void write_export_header(StreamSheet& sheet, const std::string& title, const std::string& filter_text) {
    add_header_rows(sheet, title, filter_text);
}

void send_xlsx_bytes(httplib::Response& res, const std::string& filename, const std::string& bytes) {
    set_attachment(res, filename);
    res.set_content(bytes, kXlsxType);
}

void send_export_failed(httplib::Response& res) { send_error(res, "EXPORT_FAILED", "导出文件生成失败"); }

void send_stream_sheet(httplib::Response& res, const std::string& filename, StreamSheet& sheet) {
    // finish() has to run first: an empty path means failure, and only then does disk_full_at()
    // tell a full disk from other causes.
    const std::string path = sheet.finish();
    if (!path.empty()) return send_xlsx_file(res, filename, path);
    if (!sheet.disk_full_at().empty()) {
        return send_app_error(res, disk_full_error(path_from_utf8(sheet.disk_full_at())));
    }
    send_export_failed(res);
}

// Takes over the temporary file: it is removed at once if it cannot be opened, otherwise when the
// response releases its provider.
void send_xlsx_file(httplib::Response& res, const std::string& filename, const std::string& temp_path) {
    // Shared because both callbacks use the stream after this function has returned.
    auto file = std::make_shared<std::ifstream>(path_from_utf8(temp_path), std::ios::binary);
    if (!*file) {
        std::error_code ignored;
        std::filesystem::remove(path_from_utf8(temp_path), ignored);
        send_export_failed(res);
        return;
    }
    file->seekg(0, std::ios::end);
    const auto length = static_cast<std::size_t>(file->tellg());
    file->seekg(0, std::ios::beg);
    set_attachment(res, filename);
    res.set_content_provider(
        length, kXlsxType,
        [file](std::size_t offset, std::size_t wanted, httplib::DataSink& sink) {
            // A short read leaves failbit set, and seekg would then do nothing.
            file->clear();
            file->seekg(static_cast<std::streamoff>(offset));
            std::vector<char> block(kSendBlock);
            while (wanted > 0) {
                // With 150,000 bytes wanted the reads are 65,536, 65,536 and 18,928.
                file->read(block.data(), static_cast<std::streamsize>(std::min(kSendBlock, wanted)));
                const std::streamsize got = file->gcount();
                // Fewer bytes than the announced length end the transfer; going on would loop
                // forever, as wanted no longer shrinks.
                if (got <= 0) return false;
                if (!sink.write(block.data(), static_cast<std::size_t>(got))) return false;
                wanted -= static_cast<std::size_t>(got);
            }
            return true;
        },
        [file, temp_path](bool) {
            // Closed before removal because Windows does not normally delete an open file; this
            // runs whether or not the transfer succeeded.
            file->close();
            std::error_code ignored;
            std::filesystem::remove(path_from_utf8(temp_path), ignored);
        });
}

}  // namespace vantri
