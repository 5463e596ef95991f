// A small reader of ZIP archives held in memory: the central directory and the bytes of
// one entry, stored or deflated (zlib's raw inflate), with sizes and CRC-32 checked.
// Used by the update package unpacking and by the XLSX import; each caller applies its
// own limits and turns the failures into its own messages, by their kind or their text.
// No ZIP64, no encryption, no multi-disk archives: such an archive is refused. Pure: no
// file access, no state between calls, nothing thrown for bad input.
#pragma once

#include <cstdint>
#include <memory>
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

// Why an archive or an entry was refused.
enum class Fault {
    none,
    too_short,           // fewer bytes than an end record
    no_end_record,       // no end-of-directory record where one must be
    multi_disk,          // spans several disks
    zip64,               // a count, size or offset with all bits set
    directory_outside,   // the directory lies beyond the archive
    directory_damaged,   // a directory record cut short or without its signature
    encrypted,
    too_large,           // the entry declares more than the caller allows
    local_header_damaged,
    data_outside,        // the entry's data run past the archive
    size_mismatch,       // a stored entry whose two sizes differ
    unsupported_method,
    inflate_failed,      // broken deflate data, or another length than declared
    crc_mismatch,
};

struct ZipFailure {
    Fault fault = Fault::none;
    std::string text;  // Chinese, with the entry's name where one is concerned
};

// Lists the entries of the central directory in their order. False with the failure
// when the archive is not a readable ZIP file.
bool read_central_directory(std::string_view archive, std::vector<ZipEntry>& entries, ZipFailure& failure);

// The uncompressed bytes of one entry. False with the failure when it is encrypted, it
// would exceed `max_size` bytes, it declares more than deflate can make of its data
// (checked before any buffer is made), its header is broken, its method is neither
// stored nor deflated, or its size or CRC-32 do not match the directory.
bool read_entry(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size, std::string& out,
                ZipFailure& failure);

// The bytes of one entry in pieces, for a caller that scans an entry without holding it
// whole: the checks of read_entry, those of the header at the first call of next, the
// length and the CRC-32 once the last piece is out. A broken entry may give pieces before
// it is refused, so a caller that must not act on them drains the entry first.
class EntryReader {
public:
    EntryReader(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The next piece (at most 64 KiB, valid until the next call), empty once the entry is
    // complete and checked. False with the failure when the entry is refused; every later
    // call fails the same way.
    bool next(std::string_view& piece, ZipFailure& failure);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Raw deflate (no zlib or gzip header) of `compressed` into a buffer of exactly
// `expected_size` bytes, in one call; true only when the stream ends there exactly.
bool inflate_raw(std::string_view compressed, std::uint64_t expected_size, std::string& out, std::string& error);

}  // namespace vantri::zipread
