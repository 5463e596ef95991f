// Getting the update manifest: from the configured file, or from the configured HTTPS
// address through curl into a cache file (<cache>, with "<cache>.download" during a fetch
// and "<cache>.error" recording the last failed fetch while a cache exists).
//
// A cache younger than manifest_cache_max_age seconds is served without a fetch. A failed
// fetch is not repeated for 60 seconds, with or without a cache: meanwhile the cached copy
// is served with the stored message, or, without a cache, the check fails with
// UPDATE_MANIFEST_UNREACHABLE and the last message. A fetched manifest replaces the cache
// only after it parsed and verified. Fetches are serialised by one process-wide lock.
#pragma once

#include "maintenance/update/update_config.h"
#include "platform/process_runner.h"

#include <cstdint>
#include <string>

namespace vantri {

struct ManifestFetch {
    bool ok = false;            // a manifest file is available at `path`
    std::string path;           // manifest_file, or the cache file
    bool from_network = false;  // fetched just now
    std::string code;           // the failure; with ok, why a cached copy is served
    std::string message;
};

struct FetchError {
    std::int64_t time = 0;  // Unix seconds
    std::string message;
};

// A file-status query that fails for another reason than a missing entry raises
// std::filesystem::filesystem_error.
ManifestFetch fetch_manifest(const UpdateConfig& config, std::int64_t now);

// curl into `target`: true when it exited 0 and the file exists.
bool download_manifest(const UpdateConfig& config, const std::string& target, platform::ProcessResult& run);

// First line the Unix time, then the message; time 0 and no message when unreadable.
FetchError read_fetch_error(const std::string& path);

}  // namespace vantri
