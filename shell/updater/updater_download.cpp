// UpdaterWin's download, cancel and install.
#include "shell/updater/updater_win.h"

#include "core/text/path_text.h"
#include "shell/platform/file_mode.h"
#include "shell/platform/fetch_url.h"
#include "shell/updater/manifest.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace vantri::updater {

namespace {

// With a known total, 1048576 of 4194304 gives "1048576/4194304 (25%)"; otherwise only the byte
// count is shown. The percentage is worked out in double, so multiplying by 100 cannot overflow.
std::string progress_text(std::int64_t received, std::int64_t total) {
    char text[96];
    if (total > 0) {
        std::snprintf(text, sizeof text, "%lld/%lld (%.0f%%)", static_cast<long long>(received),
                      static_cast<long long>(total), static_cast<double>(received) * 100.0 / static_cast<double>(total));
    } else {
        std::snprintf(text, sizeof text, "%lld bytes", static_cast<long long>(received));
    }
    return text;
}

}  // namespace

// Fetches and parses the manifest on the calling thread; only the installer's transfer runs on
// download_thread_. Errors before that thread starts go straight to `done` and leave the download
// state as it was.
void UpdaterWin::downloadUpdate(const Completion& done) {
    if (downloading_) return complete(done, "ALREADY_RUNNING", "");
    // A finished worker stays joinable, and assigning over a joinable std::thread terminates the
    // program, so the old one is joined first.
    if (download_thread_.joinable()) download_thread_.join();

    DownloadJob job;
    std::string manifest_url;
    {
        // Digest, size and URL are copied together under the lock, so that the fetch below runs
        // without holding it.
        std::lock_guard guard(lock_);
        job.sha256 = state_.manifest_sha256;
        job.size = state_.manifest_size;
        manifest_url = manifest_url_;
    }
    if (job.sha256.empty()) return complete(done, "NO_PENDING_UPDATE", "");

    // Only the installer URL is read again: the file must still match the digest of the
    // verified check, so neither signature nor version needs checking here.
    std::string body;
    FetchError fetch_error;
    if (!fetch_url(manifest_url, body, fetch_error)) {
        return complete(done, "FETCH_FAILED", fetch_error.code + ":" + fetch_error.detail);
    }
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        return complete(done, "MANIFEST_INVALID", e.what());
    }
    ManifestInfo info;
    std::string invalid;
    if (!parse_manifest(manifest, info, invalid)) return complete(done, "MANIFEST_INVALID", invalid);

    // Cleared before the worker starts, or a cancel left from an earlier download would stop this
    // one at its first chunk.
    cancel_ = false;
    downloading_ = true;
    {
        std::lock_guard guard(lock_);
        state_.download_state = "RUNNING";
        state_.download_progress.clear();
        save_state_locked();
    }
    job.url = info.url;
    job.done = done;
    download_thread_ = std::thread(&UpdaterWin::download_worker, this, std::move(job));
}

// Writes to a ".part" file beside the installer, checks its digest and only then renames it, so a
// partial file never bears the installer's name. The outcome starts as failed, so a file that
// cannot be opened or a rename that fails needs no branch of its own.
void UpdaterWin::download_worker(DownloadJob job) {
    const std::filesystem::path final_path = installer_path();
    std::filesystem::path part_path = final_path;
    part_path += ".part";
    std::error_code ignored;
    std::filesystem::create_directories(final_path.parent_path(), ignored);

    enum class Outcome { downloaded, canceled, failed } outcome = Outcome::failed;
    std::string detail;
    std::int64_t received = 0;
    std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
    if (out) {
        std::int64_t total = job.size;
        std::string unused;
        FetchError fetch_error;
        // After a cancel the sink refuses the chunk by returning false. The lock is taken only for
        // the progress assignment; the disk write and the formatting stay outside it.
        const ChunkSink sink = [&](std::string_view chunk) {
            if (cancel_) return false;
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
            received += static_cast<std::int64_t>(chunk.size());
            const std::string progress = progress_text(received, total);
            std::lock_guard guard(lock_);
            state_.download_progress = progress;
            return true;
        };
        const bool fetched = fetch_url(job.url, unused, fetch_error, &total, sink);
        // Closing flushes the stream's buffer; a digest taken earlier could miss the last bytes.
        out.close();
        // Tested before the fetch result, so that a refused chunk counts as canceled and not
        // failed, and a cancel arriving after the last chunk still discards the file.
        if (cancel_) {
            std::filesystem::remove(part_path, ignored);
            outcome = Outcome::canceled;
        } else if (!fetched) {
            detail = fetch_error.detail;
        } else if (const std::string digest = sha256_file_hex(part_path); digest.empty()) {
            // unreadable: nothing is renamed, so nothing unverified sits at the installer's path
        } else if (digest != job.sha256) {
            std::filesystem::remove(part_path, ignored);
            detail = digest;
        } else {
            std::filesystem::remove(final_path, ignored);
            std::error_code renamed;
            std::filesystem::rename(part_path, final_path, renamed);
            if (!renamed) outcome = Outcome::downloaded;
        }
    }

    {
        // The flag and the final state change under one lock and before the completion runs, so a
        // completion that reads the status sees the download as ended.
        std::lock_guard guard(lock_);
        downloading_ = false;
        if (outcome == Outcome::downloaded) {
            state_.download_state = "DONE";
            state_.pending_local_path = path_to_utf8(final_path);
            state_.pending_size = received;
        } else {
            state_.download_state = "FAILED";
        }
        save_state_locked();
    }
    switch (outcome) {
        case Outcome::downloaded: return complete(job.done, "DOWNLOADED", "");
        case Outcome::canceled: return complete(job.done, "CANCELED", "");
        case Outcome::failed: return complete(job.done, "FAILED", detail);
    }
}

void UpdaterWin::cancelPrefetch(const Completion& done) {
    if (!downloading_) return complete(done, "NOT_RUNNING", "");
    // Only raises the flag. The worker sees it at its next chunk or after the fetch and then
    // reports CANCELED through the download's own completion, separately from the answer given
    // here. A worker already past its last test finishes as usual.
    cancel_ = true;
    complete(done, "CANCELED", "");
}

void UpdaterWin::installUpdate(const Completion& done) {
    const std::filesystem::path own = installer_path();
    std::string pending, expected;
    {
        std::lock_guard guard(lock_);
        pending = state_.pending_local_path;
        expected = state_.manifest_sha256;
    }
    // The pending path is kept across runs, so it must equal the updater's own installer path
    // before anything is started. The digest is not kept: after a restart this answers
    // NO_PENDING_UPDATE until the state holds one again.
    if (pending.empty() || expected.empty() || pending != path_to_utf8(own)) {
        return complete(done, "NO_PENDING_UPDATE", "");
    }
    // The file is hashed again because it may have changed on disk since the download.
    if (sha256_file_hex(own) != expected) {
        {
            std::lock_guard guard(lock_);
            // Hashing ran without the lock, so the entry is compared again before it is cleared.
            if (state_.pending_local_path == pending) {
                state_.pending_local_path.clear();
                state_.pending_size = 0;
                save_state_locked();
            }
        }
        return complete(done, "NO_PENDING_UPDATE", "");
    }
    std::string error;
    // The mode comes first, and if it cannot be set the installer is not started. `error` is then
    // empty, and the log line names the path instead.
    if (!shell::make_owner_executable(own) || !env_.start_installer(own, kInstallerSwitches, error)) {
        if (env_.warn) env_.warn("更新安装程序无法启动：" + (error.empty() ? path_to_utf8(own) : error));
        return complete(done, "FAILED", error);
    }
    complete(done, "STARTED", "");
}

}  // namespace vantri::updater
