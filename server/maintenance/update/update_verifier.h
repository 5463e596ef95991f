// Proving a manifest (and a package) authentic through the external verification tool:
// `verifier_python` runs `verifier_script` with "verify --manifest <file> --pub <key>"
// and, for a package, "--file <package>"; exit code 0 means verified with that key. A
// manifest is never used unverified: without a key every verification fails.
//
// The tool's verdict is remembered per set of files and reused while none of the
// manifest, the package, the key and the script has changed (same device, inode, size
// and modification time), so however often the open update check is called the tool
// runs once per manifest. A tool that could not be run is not remembered. Thread-safe.
//
// A package is also hashed here with SHA-256 and compared with the signed digest before
// the tool sees it.
#pragma once

#include "maintenance/update/update_config.h"

#include <string>

namespace vantri {

struct UpdateFailure {
    std::string code;
    std::string message;
};

// False with UPDATE_UNVERIFIED, UPDATE_VERIFY_UNAVAILABLE or UPDATE_SIGNATURE_INVALID in
// `failure` (and a warning logged); true leaves `failure` untouched. `package_path` empty:
// the manifest alone.
bool verify_manifest_signature(const UpdateConfig& config, const std::string& manifest_path,
                               const std::string& package_path, UpdateFailure& failure);

struct PackageCheck {
    bool ok = false;
    std::string code;
    std::string message;
};

// UPDATE_PACKAGE_MISSING "安装包不存在，请先下载" without running anything; then
// UPDATE_SHA256_MISMATCH when the file's SHA-256 differs from `expected_sha256` (case
// ignored); then the tool over the manifest and the package.
PackageCheck verify_update_package(const UpdateConfig& config, const std::string& manifest_path,
                                   const std::string& package_path, const std::string& expected_sha256);

// Empty when the file's SHA-256 equals `expected` (case ignored), else the message
// "安装包校验值与清单不一致：清单 <expected>，实际 <actual>".
std::string package_sha256_mismatch(const std::string& package_path, const std::string& expected);

}  // namespace vantri
