// A small reader of ZIP archives held in memory: the central directory and the bytes of
// one entry, stored or deflated (zlib's raw inflate), with sizes and CRC-32 checked.
// Used by the update package unpacking and by the XLSX import; each caller applies its
// own limits and turns the error texts into its own messages. No ZIP64, no encryption,
// no multi-disk archives: such an archive is refused with an error text. Pure: no file
// access, no state between calls, nothing thrown for bad input.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::zipread {

struct ZipEntry {
    std::string name;  // as stored, "/" separated; a directory ends in "/"
    std::uint16_t version_made_by = 0;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;  // 0 stored, 8 deflated
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint32_t external_attributes = 0;

    bool is_directory() const { return !name.empty() && name.back() == '/'; }
    // The Unix file mode (type and permission bits) when the archive was made on a Unix
    // host and recorded one; 0 otherwise.
    std::uint32_t unix_mode() const;
};

// Lists the entries of the central directory in their order. False with a reason in
// `error` when the archive is not a readable ZIP file.
bool read_central_directory(std::string_view archive, std::vector<ZipEntry>& entries, std::string& error);

// The uncompressed bytes of one entry. False with a reason when its header is broken,
// its method is neither stored nor deflated, it is encrypted, it would exceed
// `max_size` bytes, or its size or CRC-32 do not match the directory.
bool read_entry(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size, std::string& out,
                std::string& error);

// Raw deflate (no zlib or gzip header) of `compressed` into exactly `expected_size`
// bytes; false with a reason for broken data or another length.
bool inflate_raw(std::string_view compressed, std::uint64_t expected_size, std::string& out, std::string& error);

}  // namespace vantri::zipread
