// The pure parts of the updater: the signed text, versions and rollout buckets, the
// manifest's validation and the update decision.
#include "core/release_build.h"
#include "core/sha256.h"
#include "core/text/canonical_json.h"
#include "core/version.h"
#include "maintenance/update/update_decision.h"
#include "maintenance/update/update_manifest.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

namespace vantri {
namespace {

using json = nlohmann::json;

// The canonical text is what gets signed, so a changed byte in it would break the signature check
// of a manifest already signed.
TEST(CanonicalJson, SortsKeysByBytesDropsTheTopSignatureAndEscapesOnlyWhatItMust) {
    // The sample holds a `signature` at two levels: the outer one must go, since it can't be part
    // of the text it signs, while the one inside `n` is ordinary data and stays. Keys come out as
    // a, b, n, and inside `n` as a, ab, signature.
    const json manifest = json::parse(R"({"signature":"x","b":[1,2.50,true],"a":"x/\u00e9\u0001",
        "n":{"signature":"kept","ab":null,"a":-3}})");
    EXPECT_EQ(signing_text(manifest), "{\"a\":\"x/\xC3\xA9\\u0001\",\"b\":[1,2.5,true],"
                                      "\"n\":{\"a\":-3,\"ab\":null,\"signature\":\"kept\"}}");
}

TEST(CanonicalJson, WritesNumbersInOneFixedForm) {
    // Integers and floats stay apart: 100 is written without a fraction, yet 1e3 parses as a float
    // and becomes 1000.0. Negative zero loses its sign. The largest unsigned 64-bit value must
    // keep its last digit, which a detour through a double would round away.
    const struct {
        const char* json_text;
        const char* canonical;
    } cases[] = {{"3.0", "3.0"}, {"100", "100"}, {"-0.0", "0.0"}, {"1e3", "1000.0"},
                 {"0.1", "0.1"}, {"1e20", "1e+20"}, {"18446744073709551615", "18446744073709551615"},
                 {"\"tab\\tquote\\\"\"", "\"tab\\tquote\\\"\""}};
    for (const auto& c : cases) {
        std::string out;
        write_canonical_json(json::parse(c.json_text), out);
        EXPECT_EQ(out, c.canonical) << c.json_text;
    }
}

TEST(ReleaseVersions, CompareAndRolloutBucketsAgreeWithTheirDefinitions) {
    EXPECT_EQ(compare_versions(*parse_version("1.0.2"), *parse_version("1.1.0")), -1);
    // Parts compare as numbers: as text, 1.10.0 would sort before 1.9.9.
    EXPECT_EQ(compare_versions(*parse_version("1.10.0"), *parse_version("1.9.9")), 1);
    // A leading zero is accepted and carries no weight.
    EXPECT_EQ(compare_versions(*parse_version("01.0.0"), *parse_version("1.0.0")), 0);
    // The bucket depends on the install id and the build. These pinned values catch a change of
    // the formula, which would move installations in or out of a rollout already under way; the
    // decision test below relies on the 80.
    EXPECT_EQ(rollout_bucket("abc", 1), 80);
    EXPECT_EQ(rollout_bucket("x", 7), 85);
    EXPECT_EQ(sha256_hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Pinned, so raising the build number means editing this line too. The release used in the
    // package tests is numbered one higher, 202611190001.
    EXPECT_EQ(current_build(), 202611190000);
}

// Base for the parsing tests, which each break or vary a few fields of it. The signature only has
// to be non-empty here, because `parse_manifest` checks the form of the field and does not verify
// it.
json valid_manifest() {
    json m = test::release_manifest("https://updates.example/pkg/vantri.zip", "package");
    m["signature"] = "c2ln";
    return m;
}

// The Windows build knows the two desktop systems; the Linux build its own word as well.
#if defined(_WIN32)
constexpr const char* kPlatformRule = "platform 只能是 macos 或 windows";
constexpr bool kLinuxAccepted = false;
#else
constexpr const char* kPlatformRule = "platform 只能是 macos、windows 或 linux";
// This flag and the rule text above describe the same list of words and have to change together;
// the platform test takes acceptance from one and the message from the other.
constexpr bool kLinuxAccepted = true;
#endif

TEST(ManifestParsing, RefusesEachBrokenFieldWithItsCode) {
    // Some rows pin which check wins. 1.0 is a type error, not an unsupported version; a missing
    // signature is reported ahead of the wrong type of `min_os`. The `published_at` row fails for
    // its `+00:00` offset, not its date: 30 February with a `Z` is accepted further down.
    const struct {
        const char* change;  // merged into a valid manifest (null removes the key)
        const char* code;
        const char* message;
    } cases[] = {
        {R"({"manifest_version":1.0})", "MANIFEST_FIELD_TYPE", "字段类型错误：manifest_version"},
        {R"({"manifest_version":2})", "MANIFEST_VERSION_UNSUPPORTED", "不支持的清单版本"},
        {R"({"build":null})", "MANIFEST_FIELD_MISSING", "缺少字段：build"},
        {R"({"min_os":5,"signature":null})", "MANIFEST_FIELD_MISSING", "缺少字段：signature"},
        {R"({"platform":"solaris"})", "MANIFEST_PLATFORM_INVALID", kPlatformRule},
        {R"({"channel":"nightly"})", "MANIFEST_CHANNEL_INVALID", "channel 只能是 stable 或 beta"},
        {R"({"version":"1.2"})", "MANIFEST_VERSION_INVALID", "version 不符合 MAJOR.MINOR.PATCH"},
        {R"({"url":"HTTPS://x/p.zip"})", "MANIFEST_URL_INSECURE", "url 必须是 https"},
        {R"({"sha256":"abc"})", "MANIFEST_SHA256_INVALID", "sha256 必须是 64 位十六进制"},
        {R"({"size":0})", "MANIFEST_SIZE_INVALID", "size 必须为正数"},
        {R"({"published_at":"2026-02-30T00:00:00+00:00"})", "MANIFEST_TIME_INVALID", "published_at 必须是 UTC ISO 8601"},
        {R"({"schema_min":3,"schema_max":2})", "MANIFEST_SCHEMA_RANGE_INVALID", "schema 范围非法"},
        {R"({"rollout_percent":0})", "MANIFEST_ROLLOUT_INVALID", "rollout_percent 必须在 1–100"},
        {R"({"mandatory":true,"mandatory_reason":"X"})", "MANIFEST_MANDATORY_REASON_INVALID", "mandatory_reason 必须是四类之一"},
        {R"({"upgrade_path":{}})", "MANIFEST_UPGRADE_PATH_INVALID", "upgrade_path 必须是数组"},
        {R"({"upgrade_path":[{"schema":0,"version":"1.0.0","build":1}]})", "MANIFEST_UPGRADE_PATH_INVALID", "upgrade_path 字段值非法"},
        {R"({"signature":""})", "MANIFEST_SIGNATURE_MISSING", "signature 不能为空"},
    };
    for (const auto& c : cases) {
        json m = valid_manifest();
        // An empty object in the patch turns `upgrade_path` into an empty object whatever it held
        // before, which gives the "must be an array" row its input.
        m.merge_patch(json::parse(c.change));
        UpdateManifest out;
        // A marker: a refused manifest must leave the caller's record as it was, with no fields
        // half filled in.
        out.version = "untouched";
        ManifestError error;
        EXPECT_FALSE(parse_manifest(m, out, error)) << c.change;
        EXPECT_EQ(error.code, c.code) << c.change;
        EXPECT_EQ(error.message, c.message) << c.change;
        EXPECT_EQ(out.version, "untouched") << c.change;
    }
}

// The empty word, "win" and the phrase from the rule text would all pass a check that merely
// searched that text, so the match has to be on whole words, with case.
TEST(ManifestParsing, APlatformIsOneOfTheBuildsWordsExactly) {
    const struct {
        const char* platform;
        bool accepted;
    } cases[] = {
        {"macos", true}, {"windows", true}, {"linux", kLinuxAccepted},
        {"Windows", false}, {"win", false}, {"", false}, {"macos 或 windows", false},
    };
    for (const auto& c : cases) {
        json m = valid_manifest();
        m["platform"] = c.platform;
        UpdateManifest out;
        ManifestError error;
        EXPECT_EQ(parse_manifest(m, out, error), c.accepted) << c.platform;
        if (c.accepted) {
            EXPECT_EQ(out.platform, c.platform);
        } else {
            EXPECT_EQ(error.code, "MANIFEST_PLATFORM_INVALID") << c.platform;
            EXPECT_EQ(error.message, kPlatformRule) << c.platform;
        }
    }
}

TEST(ManifestParsing, AcceptsOptionalFieldsAndClearsTheReasonOfANonMandatoryRelease) {
    json m = valid_manifest();
    // An unknown reason is refused only when `mandatory` is true, as in the table above; otherwise
    // it is dropped and the field comes out empty.
    m["mandatory_reason"] = "X";
    // Upper-case hex digits are accepted as well.
    m["sha256"] = std::string(64, 'A');
    m["published_at"] = "2026-02-30T00:00:60Z";
    // Given as 7 then 4, the steps must come out in ascending schema order.
    m["upgrade_path"] = json::parse(R"([{"schema":7,"version":"1.0.7","build":7},{"schema":4,"version":"1.0.4","build":4}])");
    UpdateManifest out;
    ManifestError error;
    ASSERT_TRUE(parse_manifest(m, out, error)) << error.message;
    EXPECT_EQ(out.mandatory_reason, "");
    EXPECT_EQ(out.rollout_percent, 100);
    ASSERT_EQ(out.upgrade_path.size(), 2U);
    EXPECT_EQ(out.upgrade_path[0].schema, 4);
    // One day of 86400 seconds plus one second.
    EXPECT_EQ(parse_utc_timestamp("1970-01-02T00:00:01Z"), 86401);
    // 2026 has no 29 February, so that day runs over into 1 March instead of being refused. Month
    // 13, a blank in place of the `T` and second 61 are refused, though second 60 passes above.
    EXPECT_EQ(parse_utc_timestamp("2026-03-01T00:00:00Z"), parse_utc_timestamp("2026-02-29T00:00:00Z"));
    EXPECT_FALSE(parse_utc_timestamp("2026-13-01T00:00:00Z"));
    EXPECT_FALSE(parse_utc_timestamp("2026-01-01 00:00:00Z"));
    EXPECT_FALSE(parse_utc_timestamp("2026-01-01T00:00:61Z"));
}

TEST(UpdateDecision, AppliesItsRulesInOrder) {
    UpdateManifest m;
    m.platform = "linux";
    m.channel = "stable";
    m.build = 100;
    m.min_os = "10.0.22000";
    m.schema_min = 5;
    m.schema_max = 9;
    m.api_min = 1;
    m.api_max = 2;
    m.upgrade_path = {{4, "1.0.4", 4}, {6, "1.0.6", 6}, {7, "1.0.7", 7}};
    // Builds a query that passes each check against `m` (build 50 below 100, schema 6 within 5 to
    // 9, a newer OS), then lets the caller spoil it, so a row's code comes from its own change.
    const auto query = [](auto change) {
        UpdateQuery q;
        q.platform = "linux";
        q.channel = "stable";
        q.build = 50;
        q.schema_version = 6;
        q.os_version = "10.0.22631";
        q.install_id = "abc";
        change(q);
        return q;
    };
    // The first row breaks two rules and shows that the platform is judged before the channel.
    const struct {
        const char* name;
        UpdateQuery q;
        const char* code;
    } cases[] = {
        {"other platform and channel", query([](UpdateQuery& q) { q.platform = "windows"; q.channel = "beta"; }), "PLATFORM_MISMATCH"},
        {"other channel", query([](UpdateQuery& q) { q.channel = "beta"; }), "CHANNEL_MISMATCH"},
        {"old OS", query([](UpdateQuery& q) { q.os_version = "10.0.19045"; }), "OS_UNSUPPORTED"},
        {"old OS, check skipped", query([](UpdateQuery& q) { q.os_version = "10.0.19045"; q.skip_os_check = true; }), "UPDATE_AVAILABLE"},
        {"schema below, step available", query([](UpdateQuery& q) { q.schema_version = 3; }), "INTERMEDIATE_REQUIRED"},
        {"schema above", query([](UpdateQuery& q) { q.schema_version = 10; }), "INCOMPATIBLE_SCHEMA"},
        {"api outside", query([](UpdateQuery& q) { q.api_version = 3; }), "INCOMPATIBLE_API"},
        {"same build", query([](UpdateQuery& q) { q.build = 100; }), "NO_UPDATE"},
    };
    for (const auto& c : cases) EXPECT_EQ(evaluate_update(m, c.q).code, c.code) << c.name;
    // Index 4 is the row with schema 3, below the minimum of 5. The step to schema 4 is offered
    // although its build 4 is lower than the installed 50. Inserting a row above it shifts this
    // index.
    const UpdateDecision step = evaluate_update(m, cases[4].q);
    ASSERT_TRUE(step.intermediate);
    EXPECT_EQ(step.intermediate->schema, 4);
    EXPECT_FALSE(step.update_available);
    // With steps only to 2 and 3, nothing leads beyond schema 3, so the same query becomes
    // incompatible.
    m.upgrade_path = {{2, "1.0.2", 2}, {3, "1.0.3", 3}};
    EXPECT_EQ(evaluate_update(m, cases[4].q).code, "INCOMPATIBLE_SCHEMA");

    // Bucket of "abc" at build 1 is 80: 80 % is out, 81 % is in; mandatory skips rollout.
    m.build = 1;
    // Build 0 keeps the release, now build 1, newer than the installation; otherwise the answer
    // would be NO_UPDATE before the rollout counts.
    const UpdateQuery first = query([](UpdateQuery& q) { q.build = 0; });
    m.rollout_percent = 80;
    EXPECT_EQ(evaluate_update(m, first).code, "NOT_IN_ROLLOUT");
    m.rollout_percent = 81;
    EXPECT_EQ(evaluate_update(m, first).code, "UPDATE_AVAILABLE");
    m.rollout_percent = 1;
    m.mandatory = true;
    m.mandatory_reason = "SECURITY";
    const UpdateDecision required = evaluate_update(m, first);
    EXPECT_EQ(required.code, "UPDATE_REQUIRED");
    EXPECT_TRUE(required.update_available);
    EXPECT_EQ(required.mandatory_reason, "SECURITY");
}

// Absent parts count as zero, so an empty version is lower than 10, and a fifth part is ignored.
TEST(UpdateDecision, ComparesOsVersionsByFourNumericComponents) {
    EXPECT_EQ(compare_os_versions("10.0", "10.0.0.0"), 0);
    EXPECT_EQ(compare_os_versions("10.0.19045", "10.0.22000"), -1);
    EXPECT_EQ(compare_os_versions("11", "10.9"), 1);
    EXPECT_EQ(compare_os_versions("", "10"), -1);
    EXPECT_EQ(compare_os_versions("1.2.3.4.9", "1.2.3.4.1"), 0);
}

}  // namespace
}  // namespace vantri
