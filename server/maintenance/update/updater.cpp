/*
 * Runs package downloads on one worker thread and a repeating self-check on another, publishing
 * the download's progress in download_ under download_mutex_. A download enters by start_download,
 * called from outside or by auto_check_pass through prefetch, and run_download carries it to a
 * final state. download_cancel_ ends one download; background_stop_ ends both threads' work and is
 * not cleared again. Both threads sleep in condition-variable waits through the Env, so whoever
 * sets a flag must also notify the matching variable. configure has to come before
 * start_background_check, which reads info_.
 */
#include "maintenance/update/updater.h"

#include "core/db/db.h"
#include "core/logger.h"
#include "core/text/path_text.h"
#include "core/text/time_text.h"
#include "maintenance/env.h"
#include "maintenance/update/package_download.h"

#include <chrono>
#include <random>

namespace vantri {

namespace {

constexpr std::chrono::seconds kFirstCheckDelay{30};
// One more than four hours in seconds, so that the remainder can reach 14400: the delay lies
// between 79200 and 79200 + 14400 = 93600 seconds.
constexpr std::uint32_t kCheckSpreadSeconds = 14401;
constexpr std::uint32_t kCheckBaseSeconds = 79200;
constexpr int kPrefetchAttempts = 3;

const char* stop_message(bool stopping) { return stopping ? "服务正在停止，已中止后台下载" : "已取消下载"; }

}  // namespace

Updater::Updater(Db& db, Env& env) : db_(db), env_(env) {}

// Both threads work on this object, and destroying a std::thread that is still joinable ends the
// process, so they are joined before the members go.
Updater::~Updater() { stop(); }

void Updater::configure(ServerInfo info) { info_ = std::move(info); }

std::int32_t Updater::schema_version() const { return static_cast<std::int32_t>(db_.schema_version()); }

UpdateQuery Updater::self_query() const { return self_update_query(info_, schema_version()); }

UpdateCheck Updater::check(const UpdateConfig& config, const UpdateQuery& query) const {
    return check_for_update(config, query, std::chrono::system_clock::to_time_t(env_.now()));
}

std::string Updater::local_now_text() const { return local_text(env_.now()); }

bool Updater::start_download(const UpdateConfig& config, const std::string& manifest_path,
                             const UpdateManifest& manifest, bool auto_retry) {
    if (background_stop_.load()) return false;
    std::thread previous;
    {
        std::lock_guard lock(download_mutex_);
        if (background_stop_.load() || download_.state == "running") return false;
        // A finished thread stays joinable until joined, and assigning over a joinable std::thread
        // ends the process. The old handle is therefore taken out here and joined after the lock
        // is released.
        previous = std::move(download_worker_);
        // Cleared in the same locked step that sets "running": a cancel meant for the last
        // download cannot end this one, and cancel_download cannot set the flag for this one
        // before it is cleared.
        download_cancel_ = false;
        download_ = DownloadState{};
        download_.state = "running";
        download_.at = local_now_text();
    }
    if (previous.joinable()) previous.join();
    DownloadJob job{config, manifest_path, manifest, updates_dir(), auto_retry};
    std::thread worker([this, job = std::move(job)]() mutable { run_download(std::move(job)); });
    std::lock_guard lock(download_mutex_);
    download_worker_ = std::move(worker);
    return true;
}

// The caller holds download_mutex_. File and bytes are reset because an earlier failed attempt may
// have written them.
void Updater::set_canceled_locked(const std::string& message) {
    download_.state = "canceled";
    download_.code = "UPDATE_DOWNLOAD_CANCELED";
    download_.message = message;
    download_.file.clear();
    download_.bytes = 0;
    download_.at = local_now_text();
}

void Updater::run_download(DownloadJob job) {
    for (int attempt = 1;; ++attempt) {
        if (background_stop_.load() || download_cancel_.load()) {
            std::lock_guard lock(download_mutex_);
            set_canceled_locked(stop_message(background_stop_.load()));
            return;
        }
        PackageResult result;
        try {
            // Runs without the lock, so download_state and cancel_download answer meanwhile. The
            // downloader sees only download_cancel_, which is why stop sets that flag as well as
            // background_stop_.
            result = download_update_package(job.config, job.manifest_path, job.manifest, job.updates_dir,
                                             &download_cancel_);
        } catch (const std::exception& e) {
            result.code = "UPDATE_DOWNLOAD_FAILED";
            result.message = e.what();
        }
        std::unique_lock lock(download_mutex_);
        if (result.code == "UPDATE_DOWNLOAD_CANCELED") {
            set_canceled_locked(result.message);
            return;
        }
        // With auto_retry, attempt 1 fails and waits 60 s, attempt 2 fails and waits 600 s, and
        // attempt 3 ends as "failed". During a wait the state stays "running", so start_download
        // refuses a second worker and cancel_download still reaches this one.
        const bool retry = !result.ok && job.auto_retry && attempt < kPrefetchAttempts;
        download_.state = result.ok ? "done" : retry ? "running" : "failed";
        download_.code = result.code;
        download_.message = result.ok ? "下载并校验通过"
                            : retry   ? "第 " + std::to_string(attempt) + " 次下载失败，稍后自动重试：" + result.message
                                      : result.message;
        download_.file = result.ok ? path_to_utf8(result.path.filename()) : std::string();
        download_.bytes = static_cast<std::int64_t>(result.size);
        download_.at = local_now_text();
        if (!retry) return;
        const auto wait = attempt == 1 ? std::chrono::seconds(60) : std::chrono::seconds(600);
        const bool interrupted = env_.wait_until(lock, download_cv_, env_.steady_now() + wait, [this] {
            return background_stop_.load() || download_cancel_.load();
        });
        if (interrupted) {
            set_canceled_locked(stop_message(background_stop_.load()));
            return;
        }
    }
}

// True means only that the worker was asked; the state stays "running" until it notices. Setting
// the flag under the mutex keeps a worker that is just going to sleep from missing the
// notification.
bool Updater::cancel_download() {
    {
        std::lock_guard lock(download_mutex_);
        if (download_.state != "running") return false;
        download_cancel_ = true;
    }
    download_cv_.notify_all();
    return true;
}

DownloadState Updater::download_state() const {
    std::lock_guard lock(download_mutex_);
    return download_;
}

void Updater::start_background_check() {
    if (info_.mode != "server" || !info_.update_auto_check || !config().configured()) return;
    if (auto_check_thread_.joinable()) return;
    auto_check_thread_ = std::thread([this] { auto_check_loop(); });
}

void Updater::stop() {
    background_stop_ = true;
    download_cancel_ = true;
    {
        // Taking each mutex once orders the flags before a waiter's next look.
        std::lock_guard a(auto_check_mutex_);
    }
    {
        std::lock_guard d(download_mutex_);
    }
    auto_check_cv_.notify_all();
    download_cv_.notify_all();
    // The check thread goes first because its prefetch can start a download; only then is the
    // worker taken.
    if (auto_check_thread_.joinable()) auto_check_thread_.join();
    std::thread worker;
    {
        // Joined after the lock is released: run_download needs this mutex to publish its final
        // state and would otherwise never end.
        std::lock_guard lock(download_mutex_);
        worker = std::move(download_worker_);
    }
    if (worker.joinable()) worker.join();
}

void Updater::auto_check_loop() {
    std::mt19937 generator(static_cast<std::uint32_t>(env_.steady_now().time_since_epoch().count()));
    std::chrono::seconds delay = kFirstCheckDelay;
    while (true) {
        {
            // The lock covers the wait alone, so stop can take this mutex while a check is under
            // way.
            std::unique_lock lock(auto_check_mutex_);
            const auto until = env_.steady_now() + delay;
            if (env_.wait_until(lock, auto_check_cv_, until, [this] { return background_stop_.load(); })) return;
        }
        try {
            auto_check_pass();
        } catch (const std::exception& e) {
            log_message(LogLevel::WARN, std::string("更新：后台自动检查异常：") + e.what());
        }
        delay = std::chrono::seconds(generator() % kCheckSpreadSeconds + kCheckBaseSeconds);
    }
}

void Updater::auto_check_pass() {
    const UpdateConfig cfg = config();
    if (!cfg.configured()) return;
    const UpdateCheck check = this->check(cfg, self_query());
    if (!check.manifest_valid) {
        log_message(LogLevel::WARN, "更新：后台自动检查未通过（" + check.code + "）" + check.message);
        return;
    }
    if (check.update_available) {
        log_message(LogLevel::INFO, "更新：后台自动检查发现新版本 " + check.manifest.version + "（build " +
                                        std::to_string(check.manifest.build) + "）");
        if (info_.update_prefetch && !background_stop_.load()) prefetch(cfg, check);
        return;
    }
    log_message(LogLevel::INFO, "更新：后台自动检查完成，当前已是最新");
    // Held through the prune, so that no start_download can turn the state to "running" while
    // files are being removed.
    std::lock_guard lock(download_mutex_);
    if (download_.state == "running") return;
    if (download_.state == "done") {
        download_ = DownloadState{};
        download_.at = local_now_text();
    }
    prune_update_downloads(updates_dir(), {});
}

void Updater::prefetch(const UpdateConfig& config, const UpdateCheck& check) {
    const std::filesystem::path package = package_file_path(updates_dir(), check.manifest);
    std::error_code ec;
    // An existing file counts as present only if its size matches: 600 bytes on disk against 1000
    // in the manifest starts a download. A manifest size of 0 skips that comparison, and an error
    // reading status or size counts as absent. The digest is not compared here.
    bool present = std::filesystem::exists(env_.status(package, ec)) && !ec;
    if (present && check.manifest.size > 0) {
        const std::uintmax_t size = env_.file_size(package, ec);
        present = !ec && size == static_cast<std::uintmax_t>(check.manifest.size);
    }
    if (!present) {
        start_download(config, check.manifest_path, check.manifest, true);
        return;
    }
    log_message(LogLevel::INFO, "更新：本地已有同版本安装包，跳过后台下载");
    std::lock_guard lock(download_mutex_);
    if (download_.state != "running") prune_update_downloads(updates_dir(), package);
}

}  // namespace vantri
