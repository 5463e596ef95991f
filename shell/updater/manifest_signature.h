// The Ed25519 check of an update manifest against the public key built into the shell.
// The signature (base64 of 64 bytes, in the top-level "signature" member) covers the
// canonical JSON text of the manifest without that member (core/text/canonical_json.h),
// the same text the server's release tooling signs, so one key signs both manifests.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace vantri::updater {

// Decodes standard base64 without line breaks into at most `n` bytes; true only when
// exactly `n` came out (a longer text yields its first `n`). `out` holds what was decoded.
bool decode_base64_exact(const std::string& text, std::string& out, std::size_t n);

// True for a valid signature. Otherwise false with the reason, a Chinese log line
// beginning "更新验签：", in `reason`. Never throws.
bool verify_manifest_signature(const nlohmann::json& manifest, const std::string& public_key_base64,
                               std::string& reason);

}  // namespace vantri::updater
