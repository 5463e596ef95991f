/*
 * Checks how an update manifest is turned into signing text, verified against a public key and
 * read into a ManifestInfo. The signature tests sign a sample with a fresh UpdateSigner, alter the
 * text or the JSON, and expect a refusal when the content differs but not when only the layout
 * does. The parsing tests edit the unsigned sample and call parse_manifest directly, so
 * verification and parsing are exercised apart from each other. Error codes and reasons are
 * compared as exact strings, so rewording one means changing its row here.
 */
#include "core/text/canonical_json.h"
#include "support/update_kit.h"
#include "shell/updater/manifest.h"
#include "shell/updater/manifest_signature.h"

#include <gtest/gtest.h>

#include <functional>

namespace vantri::updater {
namespace {

using nlohmann::json;

// The nested "signature" under notes is there on purpose: only the top-level one is left out of
// the signed text, so changing this one must break verification. The lines value stays an array,
// because its two elements are strings and not key-value pairs.
json sample_manifest() {
    return {{"channel", "stable"},
            {"notes", {{"signature", "inner"}, {"lines", {"a", "b"}}}},
            {"platforms",
             {{"windows",
               {{"version", "1.0.3"},
                {"build", 202611190001},
                {"rollout_percent", 100},
                {"artifacts", {{"setup", {{"url", "http://h/s"}, {"sha256", "ab"}, {"size", 3}}}}}}}}}};
}

TEST(ShellManifestSignature, SigningTextOfTheWorkedExampleIsExact) {
    const json manifest = json::parse(R"({"signature":"zz","b":[1,2.50,true],"a":"x/\u00e9\u0001"})");
    // The signature member is dropped, keys are sorted, 2.50 becomes 2.5, the escaped é becomes
    // its two UTF-8 bytes, and the control character stays an escape. The slash is not escaped.
    EXPECT_EQ(signing_text(manifest), "{\"a\":\"x/\xC3\xA9\\u0001\",\"b\":[1,2.5,true]}");
    // A key that is a prefix of another sorts first: input order b, ab, a comes out as a, ab, b.
    EXPECT_EQ(signing_text(json::parse(R"({"b":1,"ab":2,"a":3})")), R"({"a":3,"ab":2,"b":1})");
}

TEST(ShellManifestSignature, AcceptsOnlyTheSignedContentWhateverItsLayout) {
    test::UpdateSigner signer;
    const std::string key = signer.public_key_base64();
    // Compact dump, with no spaces, so the search strings in the table below match it literally.
    const std::string signed_text = signer.sign(sample_manifest()).dump();
    std::string reason;
    ASSERT_TRUE(verify_manifest_signature(json::parse(signed_text), key, reason)) << reason;

    struct Case {
        const char* name;
        std::function<void(std::string&)> edit;  // on the signed manifest's compact text
        bool valid;
    };
    // The returned lambda copies both strings, since the parameters are gone by the time it runs.
    // A missing search text fails the test, so a row cannot pass by leaving the manifest unedited.
    const auto replace = [](std::string from, std::string to) {
        return [from, to](std::string& text) {
            const auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
    };
    const Case cases[] = {
        {"an unread member changed", replace(R"("lines":["a","b"])", R"("lines":["a","c"])"), false},
        {"a nested signature changed", replace(R"("signature":"inner")", R"("signature":"other")"), false},
        {"the channel changed", replace(R"("channel":"stable")", R"("channel":"beta")"), false},
        {"an integer written as float", replace(R"("rollout_percent":100)", R"("rollout_percent":100.0)"), false},
        {"re-indented", [](std::string& text) { text = json::parse(text).dump(4); }, true},
        {"a member removed", replace(R"("channel":"stable",)", ""), false},
        {"an escape for the same character", replace(R"("channel":"stable")", R"("channel":"st\u0061ble")"), true},
    };
    for (const Case& c : cases) {
        std::string text = signed_text;
        c.edit(text);
        EXPECT_EQ(verify_manifest_signature(json::parse(text), key, reason), c.valid) << c.name;
    }
    // The same members written in reverse order.
    const json original = json::parse(signed_text);
    // Only the top level is reversed; nested values are dumped as they stand.
    std::string reversed = "{";
    for (auto it = original.rbegin(); it != original.rend(); ++it) {
        // A length above 1 means a member already follows the brace, so the comma goes before each
        // member but the first.
        if (reversed.size() > 1) reversed += ',';
        reversed += json(it.key()).dump() + ":" + it.value().dump();
    }
    reversed += "}";
    EXPECT_TRUE(verify_manifest_signature(json::parse(reversed), key, reason)) << reversed;
}

TEST(ShellManifestSignature, ExplainsEveryRefusal) {
    test::UpdateSigner signer;
    const std::string key = signer.public_key_base64();
    json manifest = signer.sign(sample_manifest());
    std::string sixty_three(63, 'a');
    std::string encoded63;
    {
        // base64 of 63 bytes of 'a' is 84 characters with no padding
        static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // 63 divides by 3, so i + 2 stays in range and no padding is needed. Three 'a' bytes make
        // 0x616161, whose 6-bit groups 24, 22, 5 and 33 encode as YWFh; 21 such groups give the 84
        // characters.
        for (std::size_t i = 0; i < sixty_three.size(); i += 3) {
            const unsigned v = (unsigned char)sixty_three[i] << 16 | (unsigned char)sixty_three[i + 1] << 8 |
                               (unsigned char)sixty_three[i + 2];
            for (int shift = 18; shift >= 0; shift -= 6) encoded63 += kAlphabet[(v >> shift) & 63];
        }
    }
    struct Case {
        const char* name;
        json manifest;
        std::string key;
        std::string reason;
    };
    // Each variant is a copy, so the signed manifest stays intact for the rows that vary only the
    // key.
    json no_signature = manifest;
    no_signature.erase("signature");
    json numeric_signature = manifest;
    numeric_signature["signature"] = 5;
    json short_signature = manifest;
    short_signature["signature"] = encoded63;
    json not_base64 = manifest;
    not_base64["signature"] = "!!!";
    test::UpdateSigner other;
    const Case cases[] = {
        {"no signature", no_signature, key, "更新验签：清单缺少 signature 字段"},
        {"a number as signature", numeric_signature, key, "更新验签：清单缺少 signature 字段"},
        {"no key", manifest, "", "更新验签：未提供公钥"},
        {"63 bytes", short_signature, key, "更新验签：signature 不是有效的 64 字节 base64（实际 63）"},
        {"not base64", not_base64, key, "更新验签：signature 不是有效的 64 字节 base64（实际 0）"},
        {"a short key", manifest, key.substr(0, 40), "更新验签：公钥不是有效的 32 字节 base64（实际 30）"},
        {"another key", manifest, other.public_key_base64(), "更新验签：Ed25519 签名不匹配"},
    };
    // The counts in the reasons are decoded bytes: 40 base64 characters of the key give 30, and
    // text that does not decode counts as 0. A missing signature and a numeric one share a reason.
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_FALSE(verify_manifest_signature(c.manifest, c.key, reason)) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
    }
}

TEST(ShellManifest, ReadsTheWindowsReleaseAndNamesWhatIsMissing) {
    struct Case {
        const char* name;
        std::function<void(json&)> edit;
        std::string error;  // empty: valid
    };
    // Returns a reference, so the edits change the manifest passed in and not a copy.
    const auto windows = [](json& m) -> json& { return m["platforms"]["windows"]; };
    // Each row breaks one thing and expects the code for the outermost part that is unusable. A
    // build of 2.0 is refused because it is a float, not for its value, whereas a mandatory flag
    // of the wrong type is no error and reads as false.
    const Case cases[] = {
        {"complete", [](json&) {}, ""},
        {"no platforms", [](json& m) { m.erase("platforms"); }, "PLATFORMS_MISSING"},
        {"platforms an array", [](json& m) { m["platforms"] = json::array(); }, "PLATFORMS_MISSING"},
        {"windows an empty array", [](json& m) { m["platforms"]["windows"] = json::array(); }, "PLATFORM_WINDOWS_MISSING"},
        {"no windows", [](json& m) { m["platforms"].erase("windows"); }, "PLATFORM_WINDOWS_MISSING"},
        {"no setup", [&](json& m) { windows(m)["artifacts"].erase("setup"); }, "ARTIFACT_SETUP_MISSING"},
        {"build 2.0", [&](json& m) { windows(m)["build"] = 2.0; }, "FIELD_MISSING_OR_INVALID"},
        {"build as text", [&](json& m) { windows(m)["build"] = "7"; }, "FIELD_MISSING_OR_INVALID"},
        {"no size", [&](json& m) { windows(m)["artifacts"]["setup"].erase("size"); }, "FIELD_MISSING_OR_INVALID"},
        {"mandatory as text", [&](json& m) { windows(m)["mandatory"] = "yes"; }, ""},
    };
    for (const Case& c : cases) {
        json manifest = sample_manifest();
        c.edit(manifest);
        ManifestInfo info;
        std::string error;
        EXPECT_EQ(parse_manifest(manifest, info, error), c.error.empty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        if (c.error.empty()) {
            EXPECT_EQ(info.build, 202611190001) << c.name;
            EXPECT_FALSE(info.mandatory) << c.name;
        }
    }
}

TEST(ShellManifest, RolloutOutsideOneToHundredMeansEveryone) {
    // A value counts only if it is a JSON integer from 1 to 100. Thus 50 stays 50, but 50.0 and
    // "50" fall back to 100 just as 0, 101 and -5 do, and parsing still succeeds.
    const std::pair<json, int> cases[] = {{0, 100}, {101, 100}, {-5, 100}, {"50", 100}, {50.0, 100}, {50, 50}, {1, 1}};
    for (const auto& [value, expected] : cases) {
        json manifest = sample_manifest();
        manifest["platforms"]["windows"]["rollout_percent"] = value;
        ManifestInfo info;
        std::string error;
        ASSERT_TRUE(parse_manifest(manifest, info, error));
        EXPECT_EQ(info.rollout_percent, expected) << value.dump();
    }
}

}  // namespace
}  // namespace vantri::updater
