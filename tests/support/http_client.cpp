/*
 * Sends HTTP requests to a test server and turns the answers into values a test can compare. The
 * structured path runs from send_as, which adds the session's headers, to send, which builds a
 * fresh httplib client and copies its result into an HttpReply. The raw path goes through
 * RawConnection and yields text that raw_status can read. Both use the port, address and source
 * held by the HttpTestClient, so a source must be set before the request it should affect.
 */
#include "support/http_client.h"

#include "support/raw_connection.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#endif

namespace vantri::test {

std::string HttpReply::header(const std::string& name) const {
    // Headers is a multimap, so a repeated header yields just one of its values here; header_count
    // tells whether there are more.
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::size_t HttpReply::header_count(const std::string& name) const { return headers.count(name); }

nlohmann::json HttpReply::json() const {
    try {
        return nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        ADD_FAILURE() << "answer is not JSON (" << e.what() << "): " << body;
        return nullptr;
    }
}

std::string HttpReply::error() const {
    const nlohmann::json body = json();
    const auto member = [&](const char* key) {
        // A body that is not JSON arrives here as null, so both members become "?" and a 502 with
        // an HTML page reads "502 ? ?".
        return body.is_object() && body.contains(key) && body[key].is_string() ? body[key].get<std::string>()
                                                                               : std::string("?");
    };
    return std::to_string(status) + " " + member("code") + " " + member("message");
}

HttpReply HttpTestClient::send(const std::string& method, const std::string& path, const std::string& body,
                               httplib::Headers headers) {
    httplib::Client client(address_, port_);
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(read_timeout_);
    client.set_write_timeout(20, 0);
    if (!source_.empty()) {
        client.set_socket_options([source = source_](socket_t fd) {
            EXPECT_TRUE(bind_source(fd, source)) << "cannot send from " << source;
        });
    }
    httplib::Request req;
    req.method = method;
    req.path = path;
    req.headers = std::move(headers);
    req.body = body;
    // A Content-Type given by the caller wins; JSON is the default for a non-empty body.
    if (!body.empty() && !req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
    auto result = client.send(req);
    HttpReply reply;
    // No result means the exchange itself failed, and status stays 0. An HTTP error such as 404 is
    // a result and is copied below.
    if (!result) return reply;
    reply.status = result->status;
    reply.body = result->body;
    reply.headers = result->headers;
    return reply;
}

HttpReply HttpTestClient::send_as(const SessionCookie& session, const std::string& method, const std::string& path,
                                  const std::string& body, httplib::Headers headers) {
    // emplace adds to the multimap without replacing, so a Cookie header passed by the caller
    // stays beside this one.
    headers.emplace("Cookie", "sid=" + session.token);
    headers.emplace("X-CSRF-Token", session.csrf);
    return send(method, path, body, std::move(headers));
}

std::string HttpTestClient::raw(std::string_view bytes, bool close_write, std::chrono::milliseconds timeout) {
    RawConnection connection(source_, port_, address_);
    if (!connection.connected()) return {};
    connection.send(bytes);  // the server may answer and close before taking everything
    if (close_write) connection.close_write();
    bool closed = false;
    return connection.read(timeout, closed);
}

std::string non_loopback_ipv4() {
#ifdef _WIN32
    return "";  // the tests that need another address run on Linux only
#else
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string found;
    for (ifaddrs* a = list; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (ntohl(in->sin_addr.s_addr) >> 24 == 127) continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) found = text;
    }
    ::freeifaddrs(list);
    return found;
#endif
}

int raw_status(std::string_view answer) {
    // The prefix takes 9 characters and the code 3, hence the minimum of 12; the empty text raw
    // returns without a connection gives 0.
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
    return std::stoi(std::string(answer.substr(9, 3)));
}

}  // namespace vantri::test
