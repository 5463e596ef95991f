// ZIP archives made byte by byte for tests, with the choices a real writer would not
// offer: stored or deflated members, any general-purpose flags (a data descriptor after
// the data when bit 3 is set), and Unix modes. Needs only zlib, so that the fuzz seeds can
// be made with it too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::test {

struct ZipItem {
    std::string name;
    std::string data;
    std::uint32_t unix_mode = 0100755;  // type and permission bits
    bool deflate = true;
    std::uint16_t flags = 0;
    // The uncompressed size written in the headers, when it is to differ from the data's.
    std::optional<std::uint32_t> declared_size = std::nullopt;
};

inline constexpr std::uint16_t kZipDataDescriptor = 0x8;

std::string make_zip(const std::vector<ZipItem>& items);

// Raw deflate (no zlib header) at the best compression.
std::string raw_deflate(std::string_view data);

}  // namespace vantri::test
