/*
 * Performs a blocking GET with WinHTTP and reduces its outcome to true or a FetchError. Session,
 * connection and request are opened in that order, each built on the one before, and the status is
 * checked before the body is read. Early returns leave the closing to the handle wrappers.
 */
#include "shell/platform/fetch_url.h"
#include "shell/platform/win_text.h"
#include "shell/platform/url_parts.h"

#include <windows.h>

#include <winhttp.h>

#include <vector>

namespace vantri::updater {

using shell::utf8_to_wide;

namespace {

// Closes its handle on scope exit. Locals are destroyed in reverse order, so the request goes
// before its connection and the session last. A copy would close the same handle twice.
struct Handle {
    HINTERNET h = nullptr;
    ~Handle() {
        if (h) WinHttpCloseHandle(h);
    }
};


// WinHTTP parses the header into a number. A failed query gives 0, which fetch_url takes as an
// error for the status and passes on as the length for Content-Length.
DWORD number_header(HINTERNET request, DWORD which) {
    DWORD value = 0, size = sizeof value;
    if (!WinHttpQueryHeaders(request, which | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return 0;
    return value;
}

bool fail(FetchError& error, const char* code, std::string detail) {
    error = {code, std::move(detail)};
    return false;
}

}  // namespace

bool fetch_url(const std::string& url, std::string& body, FetchError& error, std::int64_t* length,
               const ChunkSink& sink) {
    UrlParts parts;
    if (!split_url(url, parts)) return fail(error, "HTTP_OPEN_FAILED", "invalid URL");
    Handle session{WinHttpOpen(L"VantriShell/1.0", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, 0)};
    if (!session.h) return fail(error, "HTTP_OPEN_FAILED", std::to_string(GetLastError()));
    Handle connection{WinHttpConnect(session.h, utf8_to_wide(parts.host).c_str(), static_cast<INTERNET_PORT>(parts.port), 0)};
    if (!connection.h) return fail(error, "HTTP_CONNECT_FAILED", std::to_string(GetLastError()));
    Handle request{WinHttpOpenRequest(connection.h, L"GET", utf8_to_wide(parts.path).c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0)};
    if (!request.h) return fail(error, "HTTP_REQUEST_FAILED", std::to_string(GetLastError()));
    if (!WinHttpSendRequest(request.h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr)) {
        // No status came back: the connection, the TLS handshake, the certificate or the
        // wait for an answer failed; WinHTTP's error number says which.
        const DWORD cause = GetLastError();
        return fail(error, "HTTP_ERROR", "HTTP 0 (Windows error " + std::to_string(cause) + ")");
    }
    const DWORD status = number_header(request.h, WINHTTP_QUERY_STATUS_CODE);
    if (status == 0 || status >= 400) return fail(error, "HTTP_ERROR", "HTTP " + std::to_string(status));
    if (length != nullptr) *length = number_header(request.h, WINHTTP_QUERY_CONTENT_LENGTH);

    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD n = 0;
        // A failed read ends the loop just like the end of the body. A read returns at most 65536
        // bytes, so a body of 150000 takes at least three; chunk points into buffer, which the
        // next read overwrites, so a sink must copy what it keeps.
        if (!WinHttpReadData(request.h, buffer.data(), static_cast<DWORD>(buffer.size()), &n) || n == 0) break;
        const std::string_view chunk(buffer.data(), n);
        if (!sink) {
            body.append(chunk);
        } else if (!sink(chunk)) {
            return fail(error, "CANCELED", "");
        }
    }
    return true;
}

}  // namespace vantri::updater
