// Gzip (RFC 1952) of a byte string in one call, with zlib: for answers sent compressed.
// The level runs from 1 (fastest) to 9 (smallest).
#pragma once

#include <string>
#include <string_view>

namespace vantri {

std::string gzip_compress(std::string_view bytes, int level);

}  // namespace vantri
