// Answers sent gzip-compressed to clients that accept gzip: the embedded web client's
// files with their gzip form made at build time, and JSON and text answers above a size
// threshold compressed as they leave (streamed answers go as they are). This is the only place that encodes an answer: BoundedServer
// keeps the HTTP library's own compression off by moving the request's Accept-Encoding
// header to `kAcceptedEncodingsHeader` before routing, where only this file reads it.
// Every answer that could come in either form carries "Vary: Accept-Encoding".
#pragma once

#include <httplib.h>

#include <cstddef>
#include <string_view>

namespace vantri {

inline constexpr const char* kAcceptedEncodingsHeader = "Vantri-Accept-Encoding";

// JSON and text answers of at least this many bytes are compressed.
inline constexpr std::size_t kCompressFrom = 8 * 1024;

// Whether the request's Accept-Encoding names gzip (or "*") without refusing it with q=0.
bool accepts_gzip(const httplib::Request& req);

// Sets the body: `gzipped` (with Content-Encoding gzip) when it is not empty and the
// request accepts gzip, else `plain`.
void set_encoded_body(const httplib::Request& req, httplib::Response& res, std::string_view plain,
                      std::string_view gzipped, std::string_view content_type);

// After routing: a JSON or text answer of at least kCompressFrom bytes, not yet encoded,
// is compressed when the request accepts gzip (its Content-Length follows).
void compress_large_answer(const httplib::Request& req, httplib::Response& res);

}  // namespace vantri
