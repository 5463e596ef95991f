/*
 * Looks for a newer release in a signed manifest and keeps the result in a saved state that status
 * calls read. A check runs fetch, parse, signature, channel, fields and version in that order, and
 * the first step that stops it decides the outcome code. User calls and the background loop share
 * this one path. lock_ guards the state and the manifest URL but is free during network and file
 * work, while check_lock_ keeps whole checks apart. Until start has stored a URL, a check has
 * nothing to fetch.
 */
#include "shell/updater/updater_win.h"

#include "core/logger.h"
#include "core/text/path_text.h"
#include "shell/platform/detached_process.h"
#include "core/release_build.h"
#include "core/sha256.h"
#include "core/version.h"
#include "shell/platform/fetch_url.h"
#include "shell/updater/manifest.h"
#include "shell/updater/manifest_signature.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

namespace vantri::updater {

namespace {

// The error_code overload reports failure without throwing, and a folder that already exists is
// not an error.
void ensure_dir(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
}

}  // namespace

UpdaterEnvironment UpdaterEnvironment::system(std::filesystem::path data_dir, std::string public_key) {
    UpdaterEnvironment env;
    env.data_dir = std::move(data_dir);
    env.public_key = std::move(public_key);
    env.now = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    env.sleep_second = [](const std::atomic<bool>& stop) {
        if (!stop) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    env.start_installer = shell::start_detached;
    env.warn = [](const std::string& line) { log_message(LogLevel::WARN, line); };
    return env;
}

int backoff_seconds(int failures) {
    if (failures <= 1) return 60;
    if (failures == 2) return 600;
    return 3600;
}

bool in_rollout(int percent, int bucket) {
    // A negative bucket stays outside even a 100 percent rollout.
    if (bucket < 0) return false;
    // The comparison is strict: 25 percent admits buckets 0 to 24, 0 admits none, and 150 is
    // clamped to 100, which admits 0 to 99.
    return bucket < std::clamp(percent, 0, 100);
}

// A missing digest and a thrown exception both become the empty string, so callers have one
// failure value to handle.
std::string sha256_file_hex(const std::filesystem::path& file) {
    try {
        const auto digest = sha256_of_file(file);
        return digest ? sha256_hex(*digest) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

UpdaterWin::UpdaterWin(UpdaterEnvironment environment) : env_(std::move(environment)) {
    load_state(state_file(), state_);
    // The id feeds the rollout bucket, so it is made only when the loaded state has none. A new
    // one reaches the disk with the next save.
    if (state_.install_id.empty()) state_.install_id = new_install_id();
    if (state_.channel.empty()) state_.channel = "stable";
}

// Both flags are set before their joins, since a std::thread destroyed while joinable terminates
// the process. A check already in progress is not cut short; the first join waits for it.
UpdaterWin::~UpdaterWin() {
    stop_ = true;
    stop_.notify_all();
    if (auto_thread_.joinable()) auto_thread_.join();
    cancel_ = true;
    if (download_thread_.joinable()) download_thread_.join();
}

std::filesystem::path UpdaterWin::state_file() const { return env_.data_dir / kStateFileName; }

std::filesystem::path UpdaterWin::installer_path() const { return env_.data_dir / "downloads" / kInstallerName; }

// The caller must hold lock_. It is not taken here because std::mutex cannot be locked twice by
// one thread.
void UpdaterWin::save_state_locked() {
    ensure_dir(env_.data_dir);
    save_state(state_file(), state_);
}

void UpdaterWin::start(const std::string& manifest_url, const std::string& channel) {
    {
        std::lock_guard guard(lock_);
        manifest_url_ = manifest_url;
        if (!channel.empty()) state_.channel = channel;
        // With an empty URL the channel changes in memory only: nothing is saved and no thread
        // starts.
        if (manifest_url.empty()) return;
        state_.enabled = true;
        save_state_locked();
    }
    // A thread stays joinable after its function returns, until it is joined in the destructor, so
    // repeated calls cannot start a second loop.
    if (!auto_thread_.joinable()) {
        stop_ = false;
        auto_thread_ = std::thread(&UpdaterWin::auto_check_loop, this);
    }
}

std::string UpdaterWin::statusJson() {
    std::lock_guard guard(lock_);
    return status_json(state_);
}

void UpdaterWin::setOptions(bool auto_check, bool prefetch, const Completion& done) {
    {
        std::lock_guard guard(lock_);
        state_.auto_check = auto_check;
        state_.prefetch = prefetch;
        save_state_locked();
    }
    // Called after the guard's scope has ended, so the callback may call statusJson without
    // deadlock.
    complete(done, "UPDATED", "");
}

void UpdaterWin::checkMinSupportedVersion(const Completion& done) {
    complete(done, "UNAVAILABLE", "checkMinSupportedVersion 未实现");
}

// Takes lock_ itself, so call it without the lock. The count sets the automatic loop's next wait,
// and failed user checks add to it too.
void UpdaterWin::record_failure() {
    std::lock_guard guard(lock_);
    ++state_.consecutive_failures;
    save_state_locked();
}

void UpdaterWin::checkNow(const Completion& done) {
    Outcome outcome;
    {
        // One check at a time: the automatic one and the user's never fetch together, and
        // each one's record of the outcome follows the other's whole.
        std::lock_guard one_check(check_lock_);
        outcome = check_manifest();
    }
    complete(done, outcome.code, outcome.detail);
}

// Copies its inputs under lock_, works without it, then writes the result back under it, so status
// calls are not held up by a slow fetch.
UpdaterWin::Outcome UpdaterWin::check_manifest() {
    std::string url;
    {
        std::lock_guard guard(lock_);
        url = manifest_url_;
    }
    if (url.empty()) return {"UPDATE_UNAVAILABLE", "未配置清单地址"};

    std::string body;
    FetchError fetch_error;
    if (!fetch_url(url, body, fetch_error)) {
        record_failure();
        return {"FETCH_FAILED", fetch_error.code + ":" + fetch_error.detail};
    }
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        record_failure();
        return {"MANIFEST_PARSE_ERROR", e.what()};
    }
    std::string reason;
    // The signature is verified before a field of the manifest is used for a decision.
    if (!verify_manifest_signature(manifest, env_.public_key, reason)) {
        if (env_.warn) env_.warn(reason);
        record_failure();
        return {"SIGNATURE_INVALID", ""};
    }
    std::string install_id, skipped_version, pending_path;
    std::int64_t skip_until = 0;
    bool same_channel = false;
    {
        std::lock_guard guard(lock_);
        const auto channel = manifest.find("channel");
        // The type test comes before get, which would throw on a channel that is not a string.
        same_channel = channel != manifest.end() && channel->is_string() && channel->get<std::string>() == state_.channel;
        install_id = state_.install_id;
        skipped_version = state_.skipped_version;
        skip_until = state_.skip_until_epoch;
        pending_path = state_.pending_local_path;
    }
    // Another channel's manifest leaves the stored offer, check time and failure count as they
    // were.
    if (!same_channel) return {"NO_UPDATE", "channel mismatch"};
    ManifestInfo info;
    std::string invalid;
    if (!parse_manifest(manifest, info, invalid)) {
        record_failure();
        return {"MANIFEST_INVALID", invalid};
    }
    const auto offered_version = parse_version(info.version);
    const auto own_version = parse_version(current_version());
    if (!offered_version || !own_version) {
        record_failure();
        return {"MANIFEST_INVALID", "MANIFEST_VERSION_INVALID"};
    }

    const std::int64_t now = env_.now();
    const int order = compare_versions(*offered_version, *own_version);
    // With equal versions the build decides: 1.4.0 build 12 is offered to 1.4.0 build 10, but
    // 1.3.9 build 99 is not.
    bool offered = order > 0 || (order == 0 && info.build > current_build());
    // A mandatory release bypasses both the rollout and the user's skip, which holds for one
    // version until its time is reached.
    if (offered && !info.mandatory) {
        offered = in_rollout(info.rollout_percent, rollout_bucket(install_id, info.build)) &&
                  !(skipped_version == info.version && now < skip_until);
    }
    // A pending installer stays only when it is the offered release's file.
    const bool pending_matches =
        offered && !pending_path.empty() && sha256_file_hex(path_from_utf8(pending_path)) == info.sha256;

    {
        std::lock_guard guard(lock_);
        // Reaching this point counts as success even when nothing is offered, so the back-off
        // ends.
        state_.consecutive_failures = 0;
        state_.last_check_epoch = now;
        if (offered) {
            state_.manifest_version = info.version;
            state_.manifest_build = info.build;
            state_.manifest_sha256 = info.sha256;
            state_.manifest_size = info.size;
            state_.mandatory = info.mandatory;
            state_.mandatory_reason = info.mandatory_reason;
            state_.mandatory_deadline = info.mandatory_deadline;
        } else {
            state_.manifest_version.clear();
            state_.manifest_build = 0;
            state_.manifest_sha256.clear();
            state_.manifest_size = 0;
            state_.mandatory = false;
            state_.mandatory_reason.clear();
            state_.mandatory_deadline.clear();
            if (state_.download_state != "RUNNING") state_.download_state = "IDLE";
        }
        // The path may have been replaced while the old file was hashed; only the path that was
        // examined is cleared.
        if (!pending_matches && state_.pending_local_path == pending_path) {
            state_.pending_local_path.clear();
            state_.pending_size = 0;
        }
        save_state_locked();
    }
    if (offered) return {"UPDATE_AVAILABLE", info.version};
    return {"NO_UPDATE", ""};
}

// Waits in one-second slices so that the stop flag is looked at between them.
bool UpdaterWin::wait_seconds(std::int64_t seconds) {
    for (std::int64_t i = 0; i < seconds && !stop_; ++i) env_.sleep_second(stop_);
    return !stop_;
}

void UpdaterWin::auto_check_loop() {
    thread_local std::mt19937 random{std::random_device{}()};
    if (!wait_seconds(30)) return;
    while (!stop_) {
        bool active = false;
        {
            std::lock_guard guard(lock_);
            if (manifest_url_.empty()) return;
            active = state_.enabled && state_.auto_check;
        }
        // While inactive the loop looks again each minute, so switching the option on needs no
        // restart.
        if (!active) {
            wait_seconds(60);
            continue;
        }
        checkNow({});
        std::int32_t failures = 0;
        {
            std::lock_guard guard(lock_);
            failures = state_.consecutive_failures;
        }
        // After success the wait is 22 to 25 hours: 79200 s plus 0 to 3 random hours. After two
        // failures in a row it is 600 s.
        const std::int64_t wait =
            failures <= 0 ? 79200 + 3600 * std::uniform_int_distribution<int>(0, 3)(random) : backoff_seconds(failures);
        wait_seconds(wait);
    }
}

}  // namespace vantri::updater
