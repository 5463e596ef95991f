// HMAC-SHA256 (RFC 2104) over the SHA-256 of sha256.h: a digest that only a holder of the
// key can compute or test a guess against.
#pragma once

#include "core/sha256.h"

#include <string_view>

namespace vantri {

Sha256Digest hmac_sha256(std::string_view key, std::string_view message);

}  // namespace vantri
