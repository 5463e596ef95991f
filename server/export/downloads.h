// What every download has in common: the attachment header, the date stamp of file
// names, the two ways a workbook is answered (whole from memory, or from a finished
// temporary file that is deleted once the answer is done or abandoned), the answer to
// a workbook that could not be made, and the header block that report exports write
// above their column headings (报表, 筛选条件, 导出时间, 金额说明, then an empty row).
// None of these writes an audit row: the HTTP service records successful downloads.
#pragma once

#include <httplib.h>

#include <string>

namespace vantri {

class Sheet;
class StreamSheet;

inline constexpr const char* kXlsxType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Content-Disposition: attachment; filename="<filename>" (ASCII names only).
void set_attachment(httplib::Response& res, const std::string& filename);

// Today's local date as YYYYMMDD.
std::string date_stamp();

// The four label rows of the block; the caller's second row text is `filter_text`.
void write_export_header(std::string& csv, const std::string& title, const std::string& filter_text);
void write_export_header(Sheet& sheet, const std::string& title, const std::string& filter_text);
void write_export_header(StreamSheet& sheet, const std::string& title, const std::string& filter_text);

void send_xlsx_bytes(httplib::Response& res, const std::string& filename, const std::string& bytes);
// Sends the workbook at temp_path with its length in 64 KiB blocks and deletes it after
// the answer; a file that cannot be opened is deleted and answered as send_export_failed.
void send_xlsx_file(httplib::Response& res, const std::string& filename, const std::string& temp_path);
// 500 {"code":"EXPORT_FAILED","message":"导出文件生成失败"}.
void send_export_failed(httplib::Response& res);
// Finishes the sheet and sends its workbook as send_xlsx_file does. A workbook that
// could not be made answers 507 DISK_FULL when a temporary file found its disk full,
// else send_export_failed.
void send_stream_sheet(httplib::Response& res, const std::string& filename, StreamSheet& sheet);

}  // namespace vantri
