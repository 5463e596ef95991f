// The updater's options and state, the file "updater_win.json" that keeps part of them
// across runs, and the status text the page reads. Only install id, options, last check,
// skip and the pending installer survive a restart; the offered release, the failure
// count and the download state start empty in every process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri::updater {

struct UpdaterState {
    bool enabled = true;
    bool auto_check = true;
    bool prefetch = true;
    std::int64_t last_check_epoch = 0;
    std::int32_t consecutive_failures = 0;
    std::string channel = "stable";
    std::string install_id;
    std::string skipped_version;
    std::int64_t skip_until_epoch = 0;
    std::int64_t manifest_build = 0;
    std::string manifest_version;
    std::string manifest_sha256;
    std::int64_t manifest_size = 0;
    std::string pending_local_path;
    std::int64_t pending_size = 0;
    bool mandatory = false;
    std::string mandatory_reason;
    std::string mandatory_deadline;
    std::string download_progress;
    std::string download_state;
};

inline constexpr const char* kStateFileName = "updater_win.json";

// Takes the file's members over `state` in a fixed order (enabled, auto_check, prefetch,
// last_check_epoch, install_id, channel, skipped_version, skip_until_epoch,
// pending_local_path, pending_size); the first of the wrong type ends the reading, keeping
// what came before. A missing, empty or malformed file changes nothing. A UTF-8 byte-order
// mark is skipped; a fractional number loses its fraction.
void load_state(const std::filesystem::path& file, UpdaterState& state);

// Writes the ten kept keys, sorted, indented by two spaces, into a temporary file beside
// `file` and renames it over `file`, so a crash leaves the old file or the new one, never
// a part. False when nothing was replaced.
bool save_state(const std::filesystem::path& file, const UpdaterState& state);

// The seventeen status keys, compact, sorted, UTF-8 unescaped; never the install id, the
// skip or the manifest URL.
std::string status_json(const UpdaterState& state);

// A random version-4 UUID in lower-case hex from this thread's Mersenne Twister.
std::string new_install_id();

}  // namespace vantri::updater
