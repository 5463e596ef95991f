// Downloading an update package into the updates folder: curl into
// "<version>-<build>-<name from the URL>", then the size against the manifest, the file's
// SHA-256 against the signed digest and the verification tool over manifest and package.
// A failed or canceled download leaves no package file. Blocks while curl runs; the
// cancel flag (may be null) stops curl. Every failure is a code in the result: a folder
// whose disk has less room than the manifest's size, before curl or after curl could
// not write, is "DISK_FULL" (core/disk_full.h).
#pragma once

#include "maintenance/update/update_config.h"
#include "maintenance/update/update_manifest.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vantri {

// The outcome of the download and of the installation steps.
struct PackageResult {
    bool ok = false;
    std::string code;
    std::string message;
    std::filesystem::path path;  // the package (download) or the payload (installation)
    std::uint64_t size = 0;
    std::string sha256;  // the manifest's digest (download), the payload's (installation)
    std::string mode;    // "replace" (installation only)

    // Sets the failure's code and message; returns this result.
    PackageResult& fail(std::string failure_code, std::string failure_message) {
        code = std::move(failure_code);
        message = std::move(failure_message);
        return *this;
    }
};

PackageResult download_update_package(const UpdateConfig& config, const std::string& manifest_path,
                                      const UpdateManifest& manifest, const std::filesystem::path& updates_dir,
                                      const std::atomic<bool>* cancel);

std::filesystem::path package_file_path(const std::filesystem::path& updates_dir, const UpdateManifest& manifest);

// The URL's last path segment (before "?" or "#") with every byte but ASCII letters,
// digits, "-", "." and "_" replaced by "_"; "update-package" for "", "." and "..".
std::string package_file_name(const std::string& url);

// Whether the folder's disk has less room than `size` bytes (unknown sizes and an unknown
// room fit).
bool lacks_room(const std::filesystem::path& dir, std::int64_t size);

// Fails the result as "DISK_FULL" (core/disk_full.h), noting the folder in the log.
PackageResult& out_of_room(PackageResult& r, const std::filesystem::path& dir);

// Deletes every plain file of the folder but the one named like `keep` (all of them when
// `keep` is empty); subfolders stay. Errors are ignored.
void prune_update_downloads(const std::filesystem::path& updates_dir, const std::filesystem::path& keep);

}  // namespace vantri
