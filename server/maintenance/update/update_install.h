// Preparing an installation: the downloaded package is verified once more (SHA-256 and
// the verification tool), older staging folders are removed, the staging folder is made
// anew and the package copied into it, the copy's SHA-256 checked against the signed one
// (UPDATE_SHA256_MISMATCH when the package changed meanwhile). Then the new program is
// found in the copy: a zip package is unpacked into the staging folder and must hold a
// file named like the running program; a ".bin" package (or one without extension) is
// the program itself. On success `path` is the new program inside the staging folder,
// `size` and `sha256` its size and digest, for the replacement script to check once more.
// Every failure is a code in the result; `mode` is always "replace". A disk too full for
// the copy is "DISK_FULL" (core/disk_full.h), logged, and leaves no staging folder.
#pragma once

#include "maintenance/update/package_download.h"
#include "maintenance/update/update_config.h"

#include <filesystem>
#include <string>

namespace vantri {

PackageResult prepare_update_install(const UpdateConfig& config, const std::string& manifest_path,
                                     const std::string& expected_sha256, const std::filesystem::path& package,
                                     const std::filesystem::path& staging, const std::filesystem::path& program);

}  // namespace vantri
