/*
 * Checks the request rules that need only plain strings and numbers: which API version, body
 * length, path and method are accepted, and how long an upload may take. The cases call the
 * functions directly with literal inputs, so they share no state and can run in any order. Many
 * inputs sit just beside a limit or differ by one character, because path and method matches are
 * exact and number parsing is lenient only in front and behind the digits.
 */
#include "http/request_rules.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantri;

TEST(ApiVersion, AcceptsEmptyZeroOneAndTheirLenientSpellings) {
    // The leading integer decides, so "1.5" and "1abc" count as 1 and "-0" as 0. The empty text is
    // accepted as a case of its own.
    for (const char* value : {"", "1", "0", " 1", "1.5", "01", "+1", "-0", "1abc", "1 ", "\t0"}) {
        EXPECT_TRUE(api_version_accepted(value)) << '"' << value << '"';
    }
}

TEST(ApiVersion, RefusesOtherNumbersNonNumbersAndOverflow) {
    // The last two lie one step outside the 32-bit range and must be refused, not wrapped. A lone
    // space or sign has no digits and is not treated like the empty text.
    for (const char* value : {"2", "-1", "v1", "abc", " ", "+", "99999999999", "2147483648", "-2147483649"}) {
        EXPECT_FALSE(api_version_accepted(value)) << '"' << value << '"';
    }
}

TEST(DeclaredBodyLength, ReadsLeadingDigitsSignedAsTheHttpLibraryDoesAndGarbageAndOverflowAsZero) {
    EXPECT_EQ(declared_body_length("1048576"), 1048576u);
    EXPECT_EQ(declared_body_length("  1048577"), 1048577u);
    EXPECT_EQ(declared_body_length("12abc"), 12u);
    EXPECT_EQ(declared_body_length("abc"), 0u);
    EXPECT_EQ(declared_body_length(""), 0u);
    EXPECT_EQ(declared_body_length("+1999995"), 1999995u);
    EXPECT_EQ(declared_body_length(" +12"), 12u);
    // A negative length becomes the largest value, not zero, so it exceeds whatever limit it is
    // compared with; "-0" below stays 0.
    EXPECT_EQ(declared_body_length("-5"), UINT64_MAX);
    EXPECT_EQ(declared_body_length("-0"), 0u);
    EXPECT_EQ(declared_body_length("18446744073709551615"), 18446744073709551615u);
    // This is 2^64, one past the largest length, and overflow reads as 0 just like text without
    // digits.
    EXPECT_EQ(declared_body_length("18446744073709551616"), 0u);
}

TEST(RequestRules, ImportPathsNeedEightCharactersEndingInImport) {
    EXPECT_TRUE(is_import_path("/api/items/import"));
    // Exactly eight characters, the shortest path that passes; "/import" below has the right
    // ending but only seven.
    EXPECT_TRUE(is_import_path("x/import"));
    EXPECT_FALSE(is_import_path("/import"));
    EXPECT_FALSE(is_import_path("/api/items/import/"));
}

TEST(RequestRules, OpenEndpointsAreHealthAndUpdateCheckAnyMethodAndFiveSignInPosts) {
    EXPECT_TRUE(is_open_endpoint("GET", "/api/health"));
    EXPECT_TRUE(is_open_endpoint("DELETE", "/api/health"));
    EXPECT_TRUE(is_open_endpoint("PUT", "/api/update/check"));
    // These paths are open for POST alone, whereas health and the update check above ignore the
    // method. The method is compared with its case, so "post" is refused further down.
    for (const char* path : {"/api/session", "/api/local/password", "/api/local/password/skip", "/api/local/remember",
                             "/api/login"}) {
        EXPECT_TRUE(is_open_endpoint("POST", path)) << path;
        EXPECT_FALSE(is_open_endpoint("GET", path)) << path;
    }
    EXPECT_FALSE(is_open_endpoint("POST", "/api/session/logout"));
    EXPECT_FALSE(is_open_endpoint("GET", "/api/health/"));
    EXPECT_FALSE(is_open_endpoint("post", "/api/login"));
}

TEST(RequestRules, WriteMethodsAreExactlyPostPutDeletePatch) {
    for (const char* m : {"POST", "PUT", "DELETE", "PATCH"}) EXPECT_TRUE(is_write_method(m)) << m;
    for (const char* m : {"GET", "HEAD", "OPTIONS", "post", ""}) EXPECT_FALSE(is_write_method(m)) << m;
}

TEST(RequestRules, OnlyThreePathsPassWhilePasswordChangeIsPending) {
    EXPECT_TRUE(allowed_during_password_change("/api/me"));
    EXPECT_TRUE(allowed_during_password_change("/api/password/change"));
    EXPECT_TRUE(allowed_during_password_change("/api/session/logout"));
    EXPECT_FALSE(allowed_during_password_change("/api/items"));
    EXPECT_FALSE(allowed_during_password_change("/api/me/"));
}

TEST(RequestRules, ADamagedDatabaseLetsOnlySignInRestoreBackupAndShutdownWrite) {
    for (const char* path : {"/api/session", "/api/login", "/api/local/password", "/api/session/logout",
                             "/api/restore/precheck", "/api/restore/apply", "/api/restore/result/clear", "/api/backup",
                             "/api/system/shutdown"}) {
        EXPECT_TRUE(allowed_while_damaged("POST", path)) << path;
        EXPECT_FALSE(allowed_while_damaged("PUT", path)) << path;
    }
    // Being a prefix of an allowed path is not enough: "/api/restore" is refused although three
    // paths below it pass.
    for (const char* path : {"/api/items", "/api/documents", "/api/password/change", "/api/local/remember/clear",
                             "/api/restore", "/api/settings"}) {
        EXPECT_FALSE(allowed_while_damaged("POST", path)) << path;
    }
}

TEST(RequestRules, AnUploadGetsASecondPer256KiBBegunUpToTheLargestUpload) {
    // The time is bytes divided by 262,144, rounded up: 262,145 bytes need 2 seconds. From
    // 5,242,880 bytes it stays at 20. UINT64_MAX checks that rounding up does not wrap round to a
    // small number.
    const std::pair<std::uint64_t, long> cases[] = {
        {0, 0}, {1, 1}, {262'144, 1}, {262'145, 2}, {1'048'576, 4}, {5'242'880, 20}, {5'242'881, 20}, {UINT64_MAX, 20},
    };
    for (const auto& [bytes, seconds] : cases) EXPECT_EQ(upload_time_allowance(bytes).count(), seconds) << bytes;
}
