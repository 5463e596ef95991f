// The ZIP container of our workbooks: every member stored (never compressed), no extra
// fields, data descriptors, comments or ZIP64 records, every header dated 1980-01-01
// 00:00:00, so equal members give equal bytes. build_zip makes the whole file in memory;
// ZipWriter writes it sequentially into an output stream, so that one large member can
// be copied in from elsewhere with its CRC and size known beforehand. Both give the same
// bytes for the same members. Sizes and offsets must fit 32 bits, the member count 16;
// callers keep within that (nothing here checks it). Writes are not checked one by one:
// the caller checks the stream after finish.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantri::xlsx {

// CRC-32 of the ZIP format (reflected 0xEDB88320). A running value starts at
// kCrcStart, goes through crc32_update piece by piece and is inverted once at the end.
inline constexpr std::uint32_t kCrcStart = 0xFFFFFFFFu;
std::uint32_t crc32_update(std::uint32_t running, std::string_view data);
inline std::uint32_t crc32(std::string_view data) { return crc32_update(kCrcStart, data) ^ 0xFFFFFFFFu; }

struct ZipEntry {
    std::string name;
    std::uint32_t crc = 0;
    std::uint32_t size = 0;    // stored: compressed and uncompressed sizes are equal
    std::uint32_t offset = 0;  // of the local header
};

std::string build_zip(const std::vector<std::pair<std::string, std::string>>& files);

class ZipWriter {
public:
    explicit ZipWriter(std::ostream& out) : out_(out) {}

    void add(const std::string& name, std::string_view data);
    // Writes only the local header; the caller then writes exactly `size` bytes whose
    // CRC-32 is `crc`.
    void begin_entry(const std::string& name, std::uint32_t crc, std::uint32_t size);
    // The central directory and the end record.
    void finish();

private:
    std::ostream& out_;
    std::vector<ZipEntry> entries_;
};

}  // namespace vantri::xlsx
