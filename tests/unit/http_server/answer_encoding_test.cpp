// Answers sent gzip-compressed: the web client's files and large JSON answers to a client
// that accepts gzip, byte for byte the plain answer once decompressed; the plain answer
// to a client that does not ask, or refuses gzip; small JSON answers always plain.
#include "http/answer_encoding.h"
#include "http/static_asset.h"

#include "support/server_fixture.h"

#include <zlib.h>

#include <map>
#include <string>

using namespace vantri;
using namespace vantri::test;

namespace {

// Window bits of 15 + 16 make zlib take a gzip wrapper only, so a raw deflate or zlib body fails
// here. The loop ends at the first result other than Z_OK: a cut-off stream stops with an error
// instead of looping, and the check for Z_STREAM_END then fails the test while whatever was
// decoded is still returned.
std::string gunzip(const std::string& gzipped) {
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out;
    char buffer[65536];
    // zlib declares its input pointer non-const unless told otherwise; inflate only reads through
    // it, so the cast changes nothing in the string.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
    stream.avail_in = static_cast<uInt>(gzipped.size());
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        // Only the filled part of the buffer counts: 70000 bytes of output are appended as 65536
        // and then 4464.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    EXPECT_EQ(result, Z_STREAM_END) << "not one whole gzip stream";
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip stream";
    return out;
}

// One answer as the bytes on the wire: its header lines (names lower-cased) and body.
struct WireAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
};

// The request is spelled out by hand so that its Accept-Encoding lines are exactly those in
// extra_headers. Each line passed there must end in its own CRLF, because the Connection line
// follows directly.
WireAnswer wire(HttpTestClient& c, const std::string& path, const std::string& extra_headers) {
    const std::string raw = c.raw("GET " + path + " HTTP/1.1\r\nHost: " + c.host() + "\r\nX-API-Version: 1\r\n" +
                                  extra_headers + "Connection: close\r\n\r\n");
    WireAnswer answer;
    answer.status = raw_status(raw);
    const auto end = raw.find("\r\n\r\n");
    // Without a blank line there are no complete headers to read, so only the status is filled in.
    if (end == std::string::npos) return answer;
    answer.body = raw.substr(end + 4);
    // Starts after the status line. The last header's CRLF is the first half of the blank-line
    // marker, so next equals end there, and the following at, end + 2, stops the loop.
    std::size_t at = raw.find("\r\n") + 2;
    while (at < end) {
        const auto next = raw.find("\r\n", at);
        const std::string line = raw.substr(at, next - at);
        const auto colon = line.find(':');
        std::string name = line.substr(0, colon);
        // Header names are case-insensitive in HTTP, so lookups use lower case. std::tolower is
        // undefined for negative values, hence the step through unsigned char.
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // "Vary: Accept-Encoding" is stored as "Accept-Encoding" under "vary". A repeated header
        // keeps its last value.
        answer.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        at = next + 2;
    }
    return answer;
}

// A missing header reads as an empty string, which is how the tests below assert that no
// Content-Encoding was sent.
std::string header(const WireAnswer& answer, const std::string& name) {
    const auto it = answer.headers.find(name);
    return it == answer.headers.end() ? std::string() : it->second;
}

class AnswerEncoding : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        start_server("local");
        admin = admin_session();
    }
    // Ends in CRLF, so that a further header line can be appended directly.
    std::string cookie() const { return "Cookie: sid=" + admin.token + "\r\n"; }
};

}  // namespace

TEST_F(AnswerEncoding, WebClientFilesGoGzippedOnlyToClientsThatAcceptIt) {
    auto c = client();
    for (const char* path : {"/", "/app.js", "/styles.css", "/gen/item_page.js", "/site.webmanifest"}) {
        SCOPED_TRACE(path);
        // The plain answer comes first because it is the reference for the type, size and content
        // of the packed one.
        const WireAnswer plain = wire(c, path, "");
        ASSERT_EQ(plain.status, 200);
        EXPECT_EQ(header(plain, "content-encoding"), "");
        // Vary is required on the plain answer too: a cache that stored it without Vary could hand
        // the wrong form to the next client.
        EXPECT_EQ(header(plain, "vary"), "Accept-Encoding");
        EXPECT_EQ(header(plain, "content-length"), std::to_string(plain.body.size()));

        const WireAnswer packed = wire(c, path, "Accept-Encoding: gzip, deflate, br\r\n");
        ASSERT_EQ(packed.status, 200);
        EXPECT_EQ(header(packed, "content-encoding"), "gzip");
        EXPECT_EQ(header(packed, "vary"), "Accept-Encoding");
        EXPECT_EQ(header(packed, "cache-control"), "no-cache");
        EXPECT_EQ(header(packed, "content-type"), header(plain, "content-type"));
        // The length must be that of the compressed bytes; with the plain size the client would
        // wait for bytes that never come.
        EXPECT_EQ(header(packed, "content-length"), std::to_string(packed.body.size()));
        EXPECT_LT(packed.body.size(), plain.body.size());
        EXPECT_EQ(gunzip(packed.body), plain.body);
    }
    // Images are sent as they are, whatever the client accepts.
    const WireAnswer icon = wire(c, "/favicon.ico", "Accept-Encoding: gzip\r\n");
    EXPECT_EQ(header(icon, "content-encoding"), "");
    StaticAsset asset;
    ASSERT_TRUE(find_static_asset("/favicon.ico", asset));
    EXPECT_EQ(icon.body, asset.data);
}

TEST_F(AnswerEncoding, TheAcceptEncodingHeaderIsReadAsWritten) {
    auto c = client();
    // Each row pairs raw header lines with whether gzip is expected. Names match in any case, a
    // weight above zero accepts, and a weight of zero refuses, even beside a "*" that would
    // otherwise admit gzip. The last row needs both header lines to be read and x-gzip to count as
    // gzip.
    const std::pair<const char*, bool> cases[] = {
        {"", false},
        {"Accept-Encoding: identity\r\n", false},
        {"Accept-Encoding: br\r\n", false},
        {"Accept-Encoding: GZIP\r\n", true},
        {"Accept-Encoding: deflate, gzip;q=0.5\r\n", true},
        {"Accept-Encoding: gzip;q=0\r\n", false},
        {"Accept-Encoding: gzip; q=0.000, *\r\n", false},
        {"Accept-Encoding: *\r\n", true},
        {"Accept-Encoding: *;q=0\r\n", false},
        {"Accept-Encoding: br\r\nAccept-Encoding: x-gzip\r\n", true},
    };
    for (const auto& [headers, gzipped] : cases) {
        SCOPED_TRACE(headers);
        const WireAnswer answer = wire(c, "/app.js", headers);
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(header(answer, "content-encoding"), gzipped ? "gzip" : "");
    }
}

TEST_F(AnswerEncoding, LargeJsonAnswersGoGzippedAndDecompressToThePlainAnswer) {
    // Items need a unit, so the first one already in the database is borrowed.
    const auto unit = as_admin("GET", "/api/units").json().at(0).at("id");
    // Eighty items, I1000 to I1079, bring the list up to the compression threshold.
    for (int i = 0; i < 80; ++i) {
        const nlohmann::json item{{"code", std::string("I").append(std::to_string(1000 + i))}, {"name", "螺丝 " + std::to_string(i)},
                                  {"spec", "M6×20 镀锌"}, {"unit_id", unit}, {"status", true}};
        ASSERT_EQ(as_admin("POST", "/api/items", item.dump()).status, 200);
    }
    auto c = client();
    const WireAnswer plain = wire(c, "/api/items", cookie());
    ASSERT_EQ(plain.status, 200);
    // Guards the setup: a list below the threshold would rightly stay plain, and the gzip checks
    // below would fail for the wrong reason.
    ASSERT_GE(plain.body.size(), kCompressFrom);
    EXPECT_EQ(header(plain, "content-encoding"), "");
    EXPECT_EQ(header(plain, "content-length"), std::to_string(plain.body.size()));
    EXPECT_EQ(nlohmann::json::parse(plain.body).size(), 80u);

    const WireAnswer packed = wire(c, "/api/items", cookie() + "Accept-Encoding: gzip\r\n");
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(header(packed, "content-encoding"), "gzip");
    EXPECT_EQ(header(packed, "vary"), "Accept-Encoding");
    EXPECT_EQ(header(packed, "content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(header(packed, "cache-control"), "no-store");
    EXPECT_EQ(header(packed, "content-length"), std::to_string(packed.body.size()));
    // The rows repeat the same field names and nearly the same values, so less than a third of the
    // plain size is a modest demand.
    EXPECT_LT(packed.body.size(), plain.body.size() / 3);
    EXPECT_EQ(gunzip(packed.body), plain.body);

    const WireAnswer small = wire(c, "/api/units", cookie() + "Accept-Encoding: gzip\r\n");
    ASSERT_EQ(small.status, 200);
    // The mirror of the check on the large list: it shows that size is the reason this answer
    // stays plain although the client accepts gzip.
    ASSERT_LT(small.body.size(), kCompressFrom);
    EXPECT_EQ(header(small, "content-encoding"), "");
    EXPECT_TRUE(nlohmann::json::accept(small.body));
}
