// UpdaterWin: the shell's own updater. It keeps the options and state (updater_state.h)
// in the data folder, checks a signed manifest on request and on a schedule, downloads
// the offered installer on a thread of its own and starts it once verified.
//
// Every operation but statusJson takes a Completion, called exactly once (when not
// empty) after the outcome is recorded, never with the lock held: on the calling thread,
// except a started download, which completes on the download thread.
//
// Checks run one at a time: one asked for while another runs (the automatic check and the
// user's) waits for it and then fetches anew.
//
// An installer is started only when it is the shell's own download file and its SHA-256
// equals the digest of a release that a signature-checked manifest offered in this
// process; a pending installer of another digest is dropped.
//
// The shell keeps one UpdaterWin for its whole run, destroyed after the main loop has
// ended and before the web view, so no completion reaches a view that is gone. Teardown
// (the destructor) stops the automatic-check thread and cancels a running download,
// waiting for both threads; the state is not saved then.
#pragma once

#include "shell/updater/updater_state.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantri::updater {

using Completion = std::function<void(const std::string& code, const std::string& detail)>;

// Reports the outcome to `done` when it is set.
inline void complete(const Completion& done, const std::string& code, const std::string& detail) {
    if (done) done(code, detail);
}

// What the updater takes from its surroundings; the shell passes the real ones, tests
// their own clock, sleeper and installer starter.
struct UpdaterEnvironment {
    std::filesystem::path data_dir;
    std::string public_key;  // base64 of the 32 raw bytes of the Ed25519 key
    // Seconds since 1970-01-01 00:00 UTC.
    std::function<std::int64_t()> now;
    // Waits one second, or less once `stop` is set (it is then notified).
    std::function<void(const std::atomic<bool>& stop)> sleep_second;
    // Starts the installer detached; false with a reason when it could not be started.
    std::function<bool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::string& error)>
        start_installer;
    // One warning line for the shell's log.
    std::function<void(const std::string& line)> warn;

    // The real clock, sleeper and starter; the given data folder and public key.
    static UpdaterEnvironment system(std::filesystem::path data_dir, std::string public_key);
};

inline constexpr const char* kInstallerName = "vantri-inventory-setup.exe";
inline const std::vector<std::string> kInstallerSwitches = {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                                             "/RESTARTAPPLICATIONS"};

class UpdaterWin {
public:
    explicit UpdaterWin(UpdaterEnvironment environment);
    ~UpdaterWin();
    UpdaterWin(const UpdaterWin&) = delete;
    UpdaterWin& operator=(const UpdaterWin&) = delete;

    // Stores the manifest URL and a non-empty channel. With a URL: enables the updater,
    // saves the state and starts the automatic-check thread once per object.
    void start(const std::string& manifest_url, const std::string& channel);

    std::string statusJson();
    void setOptions(bool auto_check, bool prefetch, const Completion& done);
    void checkMinSupportedVersion(const Completion& done);
    void checkNow(const Completion& done);
    void downloadUpdate(const Completion& done);
    void cancelPrefetch(const Completion& done);
    void installUpdate(const Completion& done);

    // The installer's path in the download folder.
    std::filesystem::path installer_path() const;

private:
    struct DownloadJob {
        std::string url;
        std::string sha256;
        std::int64_t size = 0;
        Completion done;
    };

    struct Outcome {
        std::string code;
        std::string detail;
    };

    // The check itself, run by checkNow under check_lock_.
    Outcome check_manifest();
    void auto_check_loop();
    // False when the stop flag ended the wait.
    bool wait_seconds(std::int64_t seconds);
    void record_failure();
    void download_worker(DownloadJob job);
    void save_state_locked();
    std::filesystem::path state_file() const;

    UpdaterEnvironment env_;
    std::string manifest_url_;
    UpdaterState state_;
    std::mutex lock_;
    std::mutex check_lock_;  // held by the check that runs; taken before lock_, never inside it
    std::thread auto_thread_;
    std::atomic<bool> stop_{false};
    std::thread download_thread_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> downloading_{false};
};

// 60 s after one failure (or none), 600 s after two, 3600 s after three or more.
int backoff_seconds(int failures);

// Whether an installation in `bucket` (0 to 99) is inside a rollout of `percent`.
bool in_rollout(int percent, int bucket);

// Hex SHA-256 of a file's content; empty when it cannot be read.
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace vantri::updater
