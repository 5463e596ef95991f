// HttpTestClient: requests to a server under test (on 127.0.0.1 unless another IPv4
// address of this machine is given), one connection per request, sent from the address
// the system picks or from one given with `from` (every address of 127.0.0.0/8 is this
// machine, so a test can play several peers). `send` goes through cpp-httplib's client (which adds Host and
// Content-Length); `raw` writes bytes exactly as given and reads the answer, for
// requests the library's client would not produce (no Content-Length, chunked bodies,
// forged paths). A reply whose connection failed has status 0.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace vantri::test {

struct HttpReply {
    int status = 0;
    std::string body;
    httplib::Headers headers;

    std::string header(const std::string& name) const;
    std::size_t header_count(const std::string& name) const;
    nlohmann::json json() const;  // the body parsed as JSON (fails the test if it is not)
    // "<status> <code> <message>" of a JSON error answer, to compare a refusal in one line.
    std::string error() const;
};

// A signed-in browser: the "sid" cookie and the session's CSRF token.
struct SessionCookie {
    std::string token;
    std::string csrf;
};

class HttpTestClient {
public:
    // How long one request waits for its answer: the only bound a test puts on the server.
    static constexpr std::chrono::seconds kReadTimeout{20};

    explicit HttpTestClient(int port, std::string address = "127.0.0.1")
        : port_(port), address_(std::move(address)) {}

    HttpReply send(const std::string& method, const std::string& path, const std::string& body = "",
                   httplib::Headers headers = {});
    HttpReply get(const std::string& path, httplib::Headers headers = {}) { return send("GET", path, "", headers); }
    HttpReply post(const std::string& path, const std::string& body = "", httplib::Headers headers = {}) {
        return send("POST", path, body, headers);
    }

    // The same with the session's cookie and, for every method, its CSRF header.
    HttpReply send_as(const SessionCookie& session, const std::string& method, const std::string& path,
                      const std::string& body = "", httplib::Headers headers = {});

    // Writes `bytes`, then reads until the server closes or `timeout` passes. With
    // `close_write` the sending side is shut after the bytes. The raw answer text.
    std::string raw(std::string_view bytes, bool close_write = false,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Sends every later request from this IPv4 address of the machine.
    HttpTestClient& from(std::string source) {
        source_ = std::move(source);
        return *this;
    }

    // How long `send` waits for an answer (kReadTimeout unless set).
    HttpTestClient& answer_within(std::chrono::seconds timeout) {
        read_timeout_ = timeout;
        return *this;
    }

    int port() const { return port_; }
    std::string host() const { return address_ + ":" + std::to_string(port_); }

private:
    int port_;
    std::string address_;
    std::string source_;  // empty: the system's choice
    std::chrono::seconds read_timeout_{kReadTimeout};
};

// An IPv4 address of this machine other than loopback, or "" when it has none.
std::string non_loopback_ipv4();

// The status code of a raw answer ("HTTP/1.1 411 …" gives 411; 0 when unreadable).
int raw_status(std::string_view answer);

}  // namespace vantri::test
