// The update check against a signed manifest: the verification tool with a key made by
// the test, a stand-in curl first on PATH, the cache, the back-off and the verdict reuse.
#include "core/server_info.h"
#include "maintenance/update/update_check.h"
#include "maintenance/update/update_config.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/stand_in.h"
#include "support/temp_dir.h"
#include "support/update_kit.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <fstream>

namespace vantri {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A test sets fields of info, then calls check_at, which builds a fresh config from them and runs
// one check at a chosen time. The curl and verifier counters show whether that check did the work
// or reused an earlier result.
class UpdateCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(bin());
        signer.write_public_key(key());
        // Counts its runs; fails with exit 22 while curl.fail exists, else serves `served`.
        test::write_stand_in(bin(), "curl",
                             {.count = root() / "curl.count", .fail_while = root() / "curl.fail", .serves = served()});
        env.prepend_path(bin());
        info.data_dir = (root() / "data").string();
        // Older than the 1.0.3 in the signed manifest, so an update is on offer unless a test
        // changes something.
        info.version = "1.0.2";
        info.update_public_key_file = key().string();
        info.update_verifier_python = test::verifier_python(bin(), root() / "verifier.count");
        info.update_verifier_script = test::verifier_script().string();
        serve(signer.sign(test::release_manifest("https://updates.example/p/vantri.zip", "package bytes")));
    }

    fs::path root() const { return dir.path(); }
    fs::path bin() const { return root() / "bin"; }
    fs::path key() const { return root() / "key.pub"; }
    fs::path served() const { return root() / "served.json"; }
    // Rewriting this file changes what the next fetch delivers; a manifest already in the cache is
    // not touched.
    void serve(const json& manifest) { test::write_file(served(), manifest.dump(2)); }

    static int runs(const fs::path& counter) {
        std::ifstream in(counter);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    }
    int curl_runs() const { return runs(root() / "curl.count"); }
    int verifier_runs() const { return runs(root() / "verifier.count"); }

    // The time is an argument, so minutes or an hour can pass without waiting. The config is
    // rebuilt on each call, which lets a test change info between two checks.
    UpdateCheck check_at(std::int64_t when) { return check_for_update(make_update_config(info), query(), when); }
    UpdateQuery query() const { return self_update_query(info, 40); }

    // Members are destroyed in reverse order, so env goes before this folder, whose bin it put on
    // PATH.
    test::TempDir dir;
    test::UpdateSigner signer;
    test::ScopedEnv env;
    ServerInfo info;
    // Taken from the real clock because the cache file gets a real modification time, and its age
    // is judged against the time passed to check_at.
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
};

TEST_F(UpdateCheckTest, AFetchedManifestIsReusedForTenMinutes) {
    info.update_manifest_url = "https://updates.example/manifest.json";
    const UpdateCheck first = check_at(now);
    ASSERT_TRUE(first.manifest_valid) << first.code << " " << first.message;
    EXPECT_EQ(first.manifest_source, "network");
    EXPECT_TRUE(first.update_available);
    EXPECT_EQ(first.decision_code, "UPDATE_AVAILABLE");
    EXPECT_EQ(fs::path(first.manifest_path), root() / "data/updates/manifest/stable/manifest.json");
    // 590 seconds is just inside the ten minutes, so the cache answers without a second curl run.
    // The check an hour later is well past the limit and fetches again.
    const UpdateCheck second = check_at(now + 590);
    EXPECT_EQ(second.manifest_source, "cache");
    EXPECT_FALSE(second.manifest_stale);
    EXPECT_EQ(curl_runs(), 1);
    EXPECT_EQ(check_at(now + 3600).manifest_source, "network");
    EXPECT_EQ(curl_runs(), 2);
}

TEST_F(UpdateCheckTest, AFailedFetchWithoutACacheIsNotRepeatedForAMinute) {
    info.update_manifest_url = "https://updates.example/manifest.json";
    test::write_file(root() / "curl.fail", "");
    // The first check runs curl and fails; the second falls within the minute and must repeat the
    // same code and message without running it.
    for (const std::int64_t when : {now, now + 30}) {
        const UpdateCheck check = check_at(when);
        EXPECT_TRUE(check.configured);
        EXPECT_FALSE(check.manifest_valid);
        EXPECT_EQ(check.code, "UPDATE_MANIFEST_UNREACHABLE");
        EXPECT_EQ(check.message, "拉取更新清单失败（exit=22）：无输出");
    }
    EXPECT_EQ(curl_runs(), 1);
    // With no cached manifest to fall back on, no note is written beside the cache, so the
    // back-off seen above does not rest on that file.
    EXPECT_FALSE(fs::exists(root() / "data/updates/manifest/stable/manifest.json.error"));
    // Exactly 60 seconds after the failure the wait is over, and curl runs a second time.
    check_at(now + 60);
    EXPECT_EQ(curl_runs(), 2);
}

TEST_F(UpdateCheckTest, AFailedFetchFallsBackToTheCachedManifestAsStale) {
    info.update_manifest_url = "https://updates.example/manifest.json";
    // This good fetch fills the cache that the later failures fall back on.
    ASSERT_TRUE(check_at(now).manifest_valid);
    test::write_file(root() / "curl.fail", "");
    // At 700 seconds the cache is past its 600, so curl runs and fails. At 730 the failure is 30
    // seconds old, so the warning is repeated without a fetch. That makes two runs in all: one
    // good, one failed.
    for (const std::int64_t when : {now + 700, now + 730}) {
        const UpdateCheck check = check_at(when);
        EXPECT_TRUE(check.manifest_valid);
        EXPECT_EQ(check.manifest_source, "cache");
        EXPECT_TRUE(check.manifest_stale);
        EXPECT_EQ(check.manifest_warning, "拉取更新清单失败（exit=22）：无输出");
    }
    EXPECT_EQ(curl_runs(), 2);
    // The note holds the time of the failure on its first line and the message on the second. It
    // still says now + 700 after the check at now + 730, so answering from the note does not renew
    // the back-off.
    EXPECT_EQ(test::read_file(root() / "data/updates/manifest/stable/manifest.json.error"),
              std::to_string(now + 700) + "\n拉取更新清单失败（exit=22）：无输出\n");
}

TEST_F(UpdateCheckTest, ADamagedCacheOrFetchNoteIsSetAsideAndTheManifestFetchedAnew) {
    info.update_manifest_url = "https://updates.example/manifest.json";
    const fs::path folder = root() / "data/updates/manifest/stable";
    const fs::path cache = folder / "manifest.json";
    const fs::path note = folder / "manifest.json.error";
    // The file must go first, since a folder cannot be created over it. The inner folder makes the
    // obstacle non-empty, so a plain remove would not clear it.
    const auto folder_entry = [](const fs::path& f) {
        fs::remove(f);
        fs::create_directories(f / "inside");
    };
    // The cache cases run at now + 10, when an intact cache would be used without a fetch. The
    // note cases run at now + 700, past the cache's ten minutes. The note that is not UTF-8
    // carries a time only 10 seconds old, so if it were believed the back-off would hold the fetch
    // back; "\xc3\x28" is invalid because 0x28 cannot continue the sequence that 0xc3 begins.
    const struct {
        const char* damage;
        fs::path file;
        std::int64_t at;  // the check after the damage: the cache fresh, or old enough to read the note
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"empty cache", cache, now + 10, [](const fs::path& f) { test::write_file(f, ""); }},
        {"cut short cache", cache, now + 10, [](const fs::path& f) { test::write_file(f, R"({"version": "1.0)"); }},
        {"cache of the wrong shape", cache, now + 10, [](const fs::path& f) { test::write_file(f, R"({"version": 103})"); }},
        {"cache not UTF-8", cache, now + 10, [](const fs::path& f) { test::write_file(f, "{\"version\": \"\xff\"}"); }},
        {"a folder for the cache", cache, now + 10, folder_entry},
        {"note without a time", note, now + 700, [](const fs::path& f) { test::write_file(f, "soon\nmessage\n"); }},
        {"note not UTF-8", note, now + 700,
         [&](const fs::path& f) { test::write_file(f, std::to_string(now + 690) + "\n\xc3\x28\n"); }},
        {"a folder for the note", note, now + 700, folder_entry},
    };
    ASSERT_TRUE(check_at(now).manifest_valid);
    int fetches = curl_runs();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        ASSERT_TRUE(check_at(now).manifest_valid);  // the cache in place, fresh
        // Counted after the check above, so that a fetch made there is not taken for one caused by
        // the damage.
        fetches = curl_runs();
        c.make(c.file);
        // A cache written at `now` is fresh for the check at now + 10; one an hour old is not.
        const std::int64_t cached_at = c.file == note ? now - 3600 : now;
        // A folder in the cache's place is damaged whatever its time (and Windows sets no folder's time here).
        if (fs::is_regular_file(cache)) {
            // last_write_time takes a file_clock time, whose epoch may differ from the system
            // clock's, so the Unix seconds are converted first.
            fs::last_write_time(cache,
                                std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{cached_at}}));
        }
        const UpdateCheck check = check_at(c.at);
        EXPECT_TRUE(check.manifest_valid) << check.code << " " << check.message;
        EXPECT_EQ(check.manifest_source, "network");
        EXPECT_EQ(check.manifest_warning, "");
        EXPECT_EQ(curl_runs(), fetches + 1);
        EXPECT_FALSE(fs::is_directory(c.file));
        // Damaged entries are renamed, not deleted. They are counted and then removed here, so
        // that the next case on the same file finds only its own.
        std::size_t aside = 0;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            // The full file name is part of the prefix, so a set-aside "manifest.json.error" is
            // not counted for "manifest.json".
            if (name.starts_with(c.file.filename().string() + ".damaged-")) {
                ++aside;
                fs::remove_all(entry.path());
            }
        }
        EXPECT_EQ(aside, 1u);
        // With exceptions turned off, parse returns a discarded value for bad text, and is_object
        // is then false instead of the test aborting.
        EXPECT_TRUE(json::parse(test::read_file(cache), nullptr, false).is_object()) << "made anew";
    }
}

TEST_F(UpdateCheckTest, AFetchedManifestThatFailsVerificationNeverReachesTheCache) {
    info.update_manifest_url = "https://updates.example/manifest.json";
    json forged = signer.sign(test::release_manifest("https://updates.example/p/vantri.zip", "package bytes"));
    // The size is changed after signing, from the 13 bytes of "package bytes" to 14, so the
    // signature no longer covers the content.
    forged["size"] = 14;
    serve(forged);
    const UpdateCheck check = check_at(now);
    EXPECT_EQ(check.code, "UPDATE_SIGNATURE_INVALID");
    EXPECT_FALSE(fs::exists(root() / "data/updates/manifest/stable/manifest.json"));
    // The download is verified under its own name first, and a refused one is removed as well.
    EXPECT_FALSE(fs::exists(root() / "data/updates/manifest/stable/manifest.json.download"));
}

TEST_F(UpdateCheckTest, OneManifestIsVerifiedOnceAndAChangedByteIsRefused) {
    const fs::path manifest = root() / "manifest.json";
    test::write_file(manifest, test::read_file(served()));
    info.update_manifest_file = manifest.string();
    // Each round builds a new config, yet the verifier runs once for all ten, so the verdict is
    // kept outside the config.
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(check_at(now).manifest_valid);
    EXPECT_EQ(verifier_runs(), 1);

    std::string text = test::read_file(manifest);
    // The replacement has the same length, so the file size cannot give the change away. If
    // "1.0.3" were absent, replace would throw out_of_range rather than leave the text as it was.
    text.replace(text.find("1.0.3"), 5, "1.0.4");
    test::write_file(manifest, text);
    const UpdateCheck changed = check_at(now);
    EXPECT_FALSE(changed.manifest_valid);
    EXPECT_EQ(changed.code, "UPDATE_SIGNATURE_INVALID");
    EXPECT_EQ(changed.message, "更新清单签名校验失败：验签失败：Ed25519 签名不匹配");
    // The earlier good verdict is not carried over to the changed content: the verifier runs again
    // and refuses it.
    EXPECT_EQ(verifier_runs(), 2);
}

TEST_F(UpdateCheckTest, AManifestIsNeverUsedWithoutAKey) {
    // The served manifest is properly signed, so the refusals below come from the key alone.
    info.update_manifest_file = served().string();
    info.update_public_key_file.clear();
    const UpdateCheck check = check_at(now);
    EXPECT_EQ(check.code, "UPDATE_UNVERIFIED");
    EXPECT_EQ(check.message, "未配置更新公钥，拒绝使用未验签的清单");
    // A key path that leads nowhere gets a different message from an empty setting. In both cases
    // the check stops before the verifier is started.
    info.update_public_key_file = (root() / "missing.pub").string();
    EXPECT_EQ(check_at(now).message, "验签工具或公钥不可用");
    EXPECT_EQ(verifier_runs(), 0);
}

TEST_F(UpdateCheckTest, TheMinimumVersionMakesOnlyARealUpdateMandatory) {
    info.update_manifest_file = served().string();
    // The minimum lies above both the running 1.0.2 and the offered 1.0.3, so the offered update
    // becomes mandatory.
    info.min_supported_version = "1.1.0";
    const UpdateConfig config = make_update_config(info);
    const UpdateCheck required = check_at(now);
    EXPECT_TRUE(required.update_available);
    EXPECT_TRUE(required.mandatory);
    EXPECT_EQ(required.mandatory_reason, "MIN_SUPPORTED");
    EXPECT_EQ(required.decision_code, "UPDATE_REQUIRED");

    // The same minimum still applies to both queries. One already has a later build than the
    // manifest offers and the other names a platform it is not for, so there is no update that
    // could be mandatory.
    UpdateQuery newer = query();
    newer.build = test::kNextBuild + 1;
    UpdateQuery other_platform = query();
    other_platform.platform = "macos";
    for (const UpdateQuery& q : {newer, other_platform}) {
        const UpdateCheck check = check_for_update(config, q, now);
        EXPECT_TRUE(check.manifest_valid);
        EXPECT_FALSE(check.update_available) << check.decision_code;
        EXPECT_FALSE(check.mandatory);
    }
}

TEST_F(UpdateCheckTest, TheConfiguredChannelAndRolloutLimitApply) {
    info.update_manifest_file = served().string();
    // The manifest is for the stable channel, so the channel must be set back before the rollout
    // check below can see a usable manifest.
    info.update_channel = "beta";
    EXPECT_EQ(check_at(now).code, "UPDATE_CHANNEL_UNAVAILABLE");
    info.update_channel = "stable";
    info.rollout_percent = 30;
    // The configured percentage shows up in the manifest that the check returns, so callers need
    // not look at the config for it.
    EXPECT_EQ(check_at(now).manifest.rollout_percent, 30);
    // With neither a file nor a URL set, the check reports itself as not configured instead of
    // failing.
    info.update_manifest_file.clear();
    const UpdateCheck unconfigured = check_at(now);
    EXPECT_FALSE(unconfigured.configured);
    EXPECT_EQ(unconfigured.message, "未配置更新清单（[update] manifest_file / manifest_url）");
}

}  // namespace
}  // namespace vantri
