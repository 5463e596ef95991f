/*
 * Performs a blocking GET with cpp-httplib and reduces its outcome to true or a FetchError. The
 * URL picks a TLS or a plain client, then two callbacks run during Get: one records the status and
 * length, the other passes on the body. They share status and sink_refused with the checks after
 * Get, which decide the result.
 */
#include "shell/platform/fetch_url.h"
#include "shell/platform/url_parts.h"

#include <httplib.h>

#include <memory>

namespace vantri::updater {

namespace {

std::int64_t content_length(const httplib::Response& response) {
    const std::string text = response.get_header_value("Content-Length");
    if (text.empty()) return 0;
    std::int64_t value = 0;
    for (char c : text) {
        // The bound is tested before multiplying, so value * 10 + 9 cannot exceed INT64_MAX. A
        // sign, a space or too large a number gives 0, the same as no header.
        if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

bool fetch_url(const std::string& url, std::string& body, FetchError& error, std::int64_t* length,
               const ChunkSink& sink) {
    UrlParts parts;
    if (!split_url(url, parts)) {
        error = {"HTTP_OPEN_FAILED", "invalid URL"};
        return false;
    }
    std::unique_ptr<httplib::ClientImpl> client;
    if (parts.secure) {
        auto tls = std::make_unique<httplib::SSLClient>(parts.host, parts.port);
        tls->enable_server_certificate_verification(true);
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(parts.host, parts.port);
    }
    client->set_follow_location(true);
    client->set_connection_timeout(60, 0);
    client->set_read_timeout(30, 0);
    client->set_write_timeout(30, 0);
    client->set_keep_alive(false);

    const httplib::Headers headers = {{"User-Agent", "VantriShell/1.0"}};
    int status = 0;
    bool sink_refused = false;
    const auto on_response = [&](const httplib::Response& response) {
        status = response.status;
        // Stopping here keeps an error page out of body and sink. The status is already stored, so
        // a 404 ends as "HTTP 404" below, not as a library error.
        if (status >= 400) return false;
        if (length != nullptr) *length = content_length(response);
        return true;
    };
    const auto on_piece = [&](const char* data, std::size_t size) {
        if (!sink) {
            body.append(data, size);
            return true;
        }
        if (!sink(std::string_view(data, size))) {
            sink_refused = true;
            return false;
        }
        return true;
    };
    const httplib::Result result = client->Get(parts.path, headers, on_response, on_piece);
    // Tested first because the status is below 400 by then, and the checks below would let the
    // stopped transfer count as fetched.
    if (sink_refused) {
        error = {"CANCELED", ""};
        return false;
    }
    if (status == 0 && result.error() != httplib::Error::Success) {
        // No status came back: the connection, the TLS handshake, the certificate or the
        // wait for an answer failed.
        error = {"HTTP_ERROR", "HTTP 0 (" + httplib::to_string(result.error()) + ")"};
        return false;
    }
    if (status == 0 || status >= 400) {
        error = {"HTTP_ERROR", "HTTP " + std::to_string(status)};
        return false;
    }
    return true;  // a transfer cut after the status still counts as fetched
}

}  // namespace vantri::updater
