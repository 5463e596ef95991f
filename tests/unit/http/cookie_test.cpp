/*
 * Checks how a cookie is picked out of a request and how the attributes of one being set are put
 * together. Requests are built in memory with a single header, and results are compared as exact
 * strings.
 */
#include "http/cookie.h"

#include <gtest/gtest.h>

using namespace vantri;

namespace {

httplib::Request with_header(const std::string& name, const std::string& value) {
    httplib::Request req;
    req.headers.emplace(name, value);
    return req;
}

}  // namespace

// Spaces before a name are skipped but a tab is not, names are case-sensitive, and the value runs
// to the semicolon unchanged. A missing cookie and an empty one both give "".
TEST(ReadCookie, TakesTheFirstExactNameAndKeepsTheValueUnchanged) {
    struct Case {
        const char* header;
        const char* expected;
    } cases[] = {
        {"sid=abc", "abc"},
        {"a=1; sid=two; sid=three", "two"},
        {"   sid=lead", "lead"},
        {"SID=upper; sid=lower", "lower"},
        {"sid=trail ", "trail "},
        {"sid=", ""},
        {"noequals; sid=x=y", "x=y"},
        {"\tsid=tab", ""},
        {"other=1", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_cookie(with_header("Cookie", c.header), "sid"), c.expected) << c.header;
    }
}

TEST(ReadCookie, MatchesTheHeaderNameWithoutRegardToCaseAndReadsOnlyTheFirstHeader) {
    auto req = with_header("cookie", "sid=first");
    // Header names compare without case, so both entries share one key and the one inserted first
    // is read.
    req.headers.emplace("Cookie", "sid=second");
    EXPECT_EQ(read_cookie(req, "sid"), "first");
    EXPECT_EQ(read_cookie(httplib::Request{}, "sid"), "");
}

// Secure depends on the forwarded value being exactly "https"; capitals or a trailing space leave
// it off.
TEST(CookieAttributes, AddsSecureOnlyForExactHttpsForwarding) {
    EXPECT_EQ(cookie_attributes(httplib::Request{}, 1800), "; Path=/; HttpOnly; SameSite=Strict; Max-Age=1800");
    EXPECT_EQ(cookie_attributes(with_header("x-forwarded-proto", "https"), 60),
              "; Path=/; HttpOnly; SameSite=Strict; Max-Age=60; Secure");
    EXPECT_EQ(cookie_attributes(with_header("X-Forwarded-Proto", "HTTPS"), 60),
              "; Path=/; HttpOnly; SameSite=Strict; Max-Age=60");
    EXPECT_EQ(cookie_attributes(with_header("X-Forwarded-Proto", "https "), 60),
              "; Path=/; HttpOnly; SameSite=Strict; Max-Age=60");
    EXPECT_EQ(session_cookie(httplib::Request{}, "tok", 1800), "sid=tok; Path=/; HttpOnly; SameSite=Strict; Max-Age=1800");
}
