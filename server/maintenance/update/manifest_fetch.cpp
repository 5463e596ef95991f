/*
 * Decides where the manifest comes from and keeps the cache file current. With an address
 * configured, fetch_manifest hands over to fetch_from_url, which under fetch_mutex tests the
 * cache's health, its age and the back-off, then downloads to a side file, validates it and
 * renames it over the cache. Failures from creating the cache folder onward go through
 * fall_back_to_cache, which records them and lets an existing cache still count as success. The
 * back-off is read from the ".error" file when a cache exists and from failed_fetches when none
 * does; a successful fetch clears both.
 */
#include "maintenance/update/manifest_fetch.h"

#include "core/text/ascii_text.h"
#include "core/text/utf8_text.h"
#include "core/logger.h"
#include "maintenance/update/manifest_file.h"
#include "core/text/path_text.h"
#include "maintenance/update/process_text.h"
#include "core/state_file.h"
#include "platform/file_sync.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>

namespace vantri {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kBackoffSeconds = 60;

// Held for the whole of fetch_from_url, the curl run included, so a second caller waits and can
// then find the cache the first one has just renewed.
std::mutex fetch_mutex;
// The last failed fetch per cache path, for the back-off without a cache file. Guarded
// by fetch_mutex.
std::map<std::string, FetchError> failed_fetches;

// Time 0 means no recorded failure. A failure time later than now, as after the clock was set
// back, does not hold up a fetch. A failure at 1000 blocks calls up to 1059; at 1060 the next
// fetch runs.
bool within_backoff(const FetchError& error, std::int64_t now) {
    return error.time > 0 && now >= error.time && now - error.time < kBackoffSeconds;
}

// Converts through to_sys because the epoch of file_clock is left to the implementation, while the
// result is compared with Unix seconds. 0 stands for an unknown time, which the caller treats as
// not fresh.
std::int64_t last_write_seconds(const std::string& path) {
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path_from_utf8(path), ec);
    if (ec) return 0;
    const auto since_epoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

void remove_quietly(const std::string& path) {
    std::error_code ec;
    fs::remove(path_from_utf8(path), ec);
}

// Flushes the file to disk, then renames it over the target.
bool move_onto(const std::string& from, const std::string& to) {
    // The flush comes before the rename so that the cache name does not come to stand for content
    // that has not reached the disk. If either step fails, the caller removes the download and
    // keeps the old cache.
    if (!platform::flush_file_to_disk(path_from_utf8(from))) return false;
    std::error_code ec;
    fs::rename(path_from_utf8(from), path_from_utf8(to), ec);
    return !ec;
}

// Holds references to the caller's config and result, so it must not outlive the fetch_from_url
// call that builds it.
struct FetchContext {
    const UpdateConfig& config;
    std::int64_t now;
    bool cache_existed;
    ManifestFetch& result;
};

void fall_back_to_cache(FetchContext& f, const std::string& code, const std::string& message) {
    f.result.code = code;
    f.result.message = message;
    // Recorded with or without a cache: should the cache file vanish within the 60 seconds, the
    // next call still finds the failure here.
    failed_fetches[f.config.manifest_cache_path] = {f.now, message};
    if (!f.cache_existed) return;
    // By a new file renamed into place: whatever stands at the name (a link, a fifo, a
    // device, a file with another name) is replaced, never written into nor waited on.
    std::string ignored;
    write_state_text(path_from_utf8(f.config.manifest_cache_path + ".error"),
                     std::to_string(f.now) + "\n" + message + "\n", ignored);
    log_message(LogLevel::WARN, "更新：远端清单不可用，回退到本地缓存（" + code + "）：" + message);
    // The code and message stay set beside ok, which is how a caller tells a stale copy from a
    // fresh one.
    f.result.ok = true;
}

// The fields are tested in the order in which they gain meaning: started, then a known exit code,
// then the code itself. Exit code 0 gets here when curl ended normally but left no file.
std::string fetch_failure_text(const platform::ProcessResult& run) {
    if (!run.started) return "无法启动 curl 拉取更新清单：" + process_failure_text(run);
    if (!run.exit_code_known) return "拉取更新清单失败：" + process_failure_text(run);
    std::string text = "拉取更新清单失败（exit=" + std::to_string(run.exit_code) + "）：";
    std::string output = single_line(run.output, 600);
    if (output.empty()) output = run.exit_code != 0 ? "无输出" : "curl 已正常退出，但未生成清单文件";
    return text + output;
}

ManifestFetch fetch_from_url(const UpdateConfig& config, std::int64_t now) {
    ManifestFetch result;
    result.path = config.manifest_cache_path;
    if (result.path.empty()) {
        result.code = "UPDATE_MANIFEST_CACHE_MISSING";
        result.message = "配置了 manifest_url 但缺少本地缓存路径";
        return result;
    }
    std::lock_guard lock(fetch_mutex);
    // A failed existence query yields false, so the damage check is skipped and the call goes on
    // as if there were no cache.
    std::error_code status_error;
    // A damaged cache is set aside and counts as none: the fetch makes it anew.
    const bool cache_exists =
        fs::exists(path_from_utf8(result.path), status_error) && !set_aside_damaged_manifest(result.path);
    FetchContext f{config, now, cache_exists, result};
    if (cache_exists) {
        const std::int64_t written = last_write_seconds(result.path);
        // A write time in the future or a maximum age of 0 or less does not count as fresh. With
        // an age of 3600 and a file written at 1000, the cache is served up to 4599 and a fetch is
        // due at 4600.
        if (written > 0 && now >= written && config.manifest_cache_max_age > 0 &&
            now - written < config.manifest_cache_max_age) {
            result.ok = true;
            return result;
        }
        if (const FetchError stored = read_fetch_error(result.path + ".error"); within_backoff(stored, now)) {
            result.ok = true;
            result.code = "UPDATE_MANIFEST_UNREACHABLE";
            result.message = stored.message.empty() ? "远端清单暂不可用，稍后重试" : stored.message;
            return result;
        }
    } else if (const auto it = failed_fetches.find(result.path);
               it != failed_fetches.end() && within_backoff(it->second, now)) {
        result.code = "UPDATE_MANIFEST_UNREACHABLE";
        result.message = it->second.message;
        return result;
    }
    std::error_code ec;
    fs::create_directories(path_from_utf8(result.path).parent_path(), ec);
    if (ec) {
        fall_back_to_cache(f, "UPDATE_MANIFEST_CACHE_UNWRITABLE", "无法创建更新清单缓存目录：" + ec.message());
        return result;
    }
    const std::string download = result.path + ".download";
    // download_manifest only tests that the file exists, so a leftover from an interrupted run
    // could pass for the new download if curl wrote nothing.
    remove_quietly(download);
    platform::ProcessResult run;
    if (!download_manifest(config, download, run)) {
        remove_quietly(download);
        fall_back_to_cache(f, "UPDATE_MANIFEST_UNREACHABLE", fetch_failure_text(run));
        return result;
    }
    UpdateFailure invalid;
    // Validation works on the side file, so a bad download never touches the cached copy.
    if (!validate_manifest_file(config, download, invalid)) {
        remove_quietly(download);
        log_message(LogLevel::WARN, "更新：远端清单校验失败，未写入缓存（" + invalid.code + "）：" + invalid.message);
        fall_back_to_cache(f, invalid.code, invalid.message);
        return result;
    }
    if (!move_onto(download, result.path)) {
        remove_quietly(download);
        fall_back_to_cache(f, "UPDATE_MANIFEST_CACHE_UNWRITABLE", "更新清单写入缓存失败");
        return result;
    }
    remove_quietly(result.path + ".error");
    failed_fetches.erase(result.path);
    result.ok = true;
    result.from_network = true;
    log_message(LogLevel::INFO, "更新：已从厂商更新源刷新清单 " + result.path);
    return result;
}

}  // namespace

// An address takes precedence over a local file. For a local file ok only says that a path is set;
// the file is not opened here.
ManifestFetch fetch_manifest(const UpdateConfig& config, std::int64_t now) {
    if (!config.manifest_url.empty()) return fetch_from_url(config, now);
    ManifestFetch result;
    result.path = config.manifest_file;
    result.ok = !result.path.empty();
    if (!result.ok) {
        result.code = "UPDATE_NOT_CONFIGURED";
        result.message = "未配置更新清单（[update] manifest_file / manifest_url）";
    }
    return result;
}

bool download_manifest(const UpdateConfig& config, const std::string& target, platform::ProcessResult& run) {
    std::vector<std::string> args;
    if (config.manifest_url.starts_with("https://")) args = {"--proto", "=https"};
    // -f turns an HTTP error status into a failing exit code, so an error page is not taken for a
    // manifest. The 20-second limit also bounds how long curl can keep fetch_mutex held.
    for (const char* a : {"-f", "-L", "--silent", "--show-error", "--connect-timeout", "5", "--max-time", "20",
                          "--output"}) {
        args.emplace_back(a);
    }
    args.push_back(target);
    args.push_back(config.manifest_url);
    run = platform::run_process("curl", args);
    if (!run.started || !run.exit_code_known || run.exit_code != 0) return false;
    std::error_code ec;
    return fs::exists(path_from_utf8(target), ec);
}

FetchError read_fetch_error(const std::string& path) {
    FetchError error;
    const SmallFileRead read = read_small_file(path_from_utf8(path));
    if (!read.found) return error;
    std::string problem = read.problem;
    if (read.read) {
        std::istringstream in(read.bytes);
        std::string first;
        std::getline(in, first);
        const std::optional<std::int64_t> time = leading_integer<std::int64_t>(first);
        std::string message;
        std::string line;
        // Tells the first message line from later ones even when it is blank, so inner line breaks
        // survive. "1000\na\nb\n" gives time 1000 and message "a\nb".
        bool any = false;
        while (std::getline(in, line)) {
            if (any) message += "\n";
            message += line;
            any = true;
        }
        if (!time) {
            problem = "没有时间";
        } else if (!is_valid_utf8(message)) {
            problem = "不是 UTF-8 文本";
        } else {
            error.time = *time;
            error.message = message;
            return error;
        }
    }
    // Reached when the file exists but could not be read, has no leading time or is not UTF-8. The
    // caller then gets time 0, which means no back-off.
    set_aside_damaged_file(path_from_utf8(path), read, problem);
    return error;
}

}  // namespace vantri
