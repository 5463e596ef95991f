// One GET of a manifest or an installer over HTTP or HTTPS, with the user agent
// "VantriShell/1.0", certificates checked against the system's trusted roots and
// redirects followed. The URL is split by url_parts.h. On Linux the request goes through
// cpp-httplib (60 s to connect, 30 s for each send or receive); on Windows through one
// synchronous WinHTTP request with the platform's defaults. Without a sink the body is
// collected in `body`; with one every received piece goes straight to the sink, so an
// installer is never held in memory. Stateless; any number of threads may fetch at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vantri::updater {

struct FetchError {
    std::string code;    // "HTTP_OPEN_FAILED" (URL without a host or with a bad port), "HTTP_ERROR" or "CANCELED"
    // For HTTP_ERROR "HTTP <status>", or, when no status came back, "HTTP 0 (<cause>)": the
    // Windows error number ("Windows error 12175") or cpp-httplib's name of the failure.
    std::string detail;
};

// Takes one received piece; false stops the transfer.
using ChunkSink = std::function<bool(std::string_view chunk)>;

// True when a status below 400 came back (a body cut short after that still counts; the
// callers' parse or digest catches it). On failure `error` is set; on success it is left
// alone. `length`, when given, receives the Content-Length (0 when absent) before the first
// piece reaches the sink.
bool fetch_url(const std::string& url, std::string& body, FetchError& error, std::int64_t* length = nullptr,
               const ChunkSink& sink = {});

}  // namespace vantri::updater
