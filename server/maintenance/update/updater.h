// Updater: what the server's self-update keeps between requests. It holds the update
// settings of this run (from ServerInfo), the download state with its one worker thread,
// and, in network mode with auto_check on and a manifest configured, the background check
// thread, which checks about once a day (first 30 s after start, then every 22 to 26
// hours) and prefetches a found package.
//
// Download states: "idle" -> "running" (start_download) -> "done" | "failed" |
// "canceled"; a new download may start from any state but "running"; a background pass
// that finds nothing new turns "done" back into "idle". A download started by the route
// makes one attempt; a prefetch makes up to three, 60 s and 600 s apart. Nothing of the
// state is stored: a restarted server begins at "idle".
//
// Thread-safe. configure() is called once before the routes serve; stop() (also run by
// the destructor) ends the background check and the download and joins both threads.
// Every clock and every timed wait is read through the Env, which outlives the Updater.
#pragma once

#include "core/server_info.h"
#include "maintenance/update/update_check.h"
#include "maintenance/update/update_config.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace vantri {

class Db;
class Env;

struct DownloadState {
    std::string state = "idle";
    std::string code;
    std::string message;
    std::string file;  // the package's file name after a successful download
    std::int64_t bytes = 0;
    std::string at;  // local time of the last change
};

class Updater {
public:
    Updater(Db& db, Env& env);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;

    void configure(ServerInfo info);
    const ServerInfo& info() const { return info_; }

    UpdateConfig config() const { return make_update_config(info_); }
    UpdateQuery self_query() const;
    std::filesystem::path updates_dir() const { return vantri::updates_dir(info_); }
    std::int32_t schema_version() const;

    // The check of `query` against the manifest, now.
    UpdateCheck check(const UpdateConfig& config, const UpdateQuery& query) const;
    // The check of this server against the manifest, now.
    UpdateCheck check_self() const { return check(config(), self_query()); }

    // Starts the worker unless a download runs or the server is stopping.
    bool start_download(const UpdateConfig& config, const std::string& manifest_path, const UpdateManifest& manifest,
                        bool auto_retry);

    // Asks a running download to stop; false when none runs.
    bool cancel_download();

    DownloadState download_state() const;

    // Starts the background check when this run asks for one; a no-op otherwise.
    void start_background_check();

    void stop();

private:
    struct DownloadJob {
        UpdateConfig config;
        std::string manifest_path;
        UpdateManifest manifest;
        std::filesystem::path updates_dir;
        bool auto_retry = false;
    };

    void run_download(DownloadJob job);
    void set_canceled_locked(const std::string& message);
    void auto_check_loop();
    void auto_check_pass();
    void prefetch(const UpdateConfig& config, const UpdateCheck& check);
    std::string local_now_text() const;  // now_text() by the Env's clock

    Db& db_;
    Env& env_;
    ServerInfo info_;

    mutable std::mutex download_mutex_;
    std::condition_variable download_cv_;
    std::thread download_worker_;
    DownloadState download_;
    std::atomic<bool> download_cancel_{false};

    std::mutex auto_check_mutex_;
    std::condition_variable auto_check_cv_;
    std::thread auto_check_thread_;
    std::atomic<bool> background_stop_{false};
};

}  // namespace vantri
