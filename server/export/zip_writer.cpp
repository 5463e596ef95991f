/*
 * Lays out ZIP archives from stored members, in memory or into a stream. Each member is a local
 * header followed by its data, and a ZipEntry remembers its CRC, size and offset. The central
 * directory repeats those entries at the end, so it can be written only after the last member's
 * data. Both routes share the same header helpers, which keeps their bytes alike.
 */
#include "export/zip_writer.h"

#include "core/little_endian.h"

#include <array>

namespace vantri::xlsx {

namespace {

// A DOS date packs years since 1980, month and day as year * 512 + month * 32 + day: 0 + 32 + 1 =
// 33.
constexpr std::uint16_t kDosDate19800101 = 33;

// Entry i is the byte i after eight shift steps, computed at compile time. For i = 128, seven
// shifts leave 1 and the eighth gives 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// Version needed, flags, method, time, date, CRC, both sizes, name length and extra
// length: the same bytes in a local header (from offset 4) and a directory entry (from 6).
void put_member_fields(std::string& h, const ZipEntry& e) {
    put_le16(h, 10);  // version needed
    put_le16(h, 0);   // flags
    put_le16(h, 0);   // stored
    put_le16(h, 0);   // time
    put_le16(h, kDosDate19800101);
    put_le32(h, e.crc);
    put_le32(h, e.size);
    put_le32(h, e.size);
    put_le16(h, static_cast<std::uint32_t>(e.name.size()));
    put_le16(h, 0);  // extra
}

std::string local_header(const ZipEntry& e) {
    std::string h;
    // 30 is the fixed part: a 4-byte signature and the 26 bytes of put_member_fields.
    h.reserve(30 + e.name.size());
    put_le32(h, 0x04034B50u);
    put_member_fields(h, e);
    h += e.name;
    return h;
}

std::string central_entry(const ZipEntry& e) {
    std::string h;
    h.reserve(46 + e.name.size());
    put_le32(h, 0x02014B50u);
    put_le16(h, 20);  // made by
    put_member_fields(h, e);
    put_le16(h, 0);  // comment
    put_le16(h, 0);  // disk
    put_le16(h, 0);  // internal attributes
    put_le32(h, 0);  // external attributes
    put_le32(h, e.offset);
    h += e.name;
    return h;
}

std::string central_directory(const std::vector<ZipEntry>& entries, std::uint32_t directory_offset) {
    std::string dir;
    for (const ZipEntry& e : entries) dir += central_entry(e);
    // Count and size are taken before the end record is appended to the same string; later, the
    // size would include part of that record.
    const auto count = static_cast<std::uint32_t>(entries.size());
    const auto size = static_cast<std::uint32_t>(dir.size());
    put_le32(dir, 0x06054B50u);
    put_le16(dir, 0);
    put_le16(dir, 0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-file archive.
    put_le16(dir, count);
    put_le16(dir, count);
    put_le32(dir, size);
    put_le32(dir, directory_offset);
    put_le16(dir, 0);
    return dir;
}

}  // namespace

std::uint32_t crc32_update(std::uint32_t running, std::string_view data) {
    for (const char ch : data) {
        running = kCrcTable[(running ^ static_cast<unsigned char>(ch)) & 0xFFu] ^ (running >> 8);
    }
    return running;
}

std::string build_zip(const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    std::vector<ZipEntry> entries;
    entries.reserve(files.size());
    for (const auto& [name, data] : files) {
        // The offset is the length of out before the header is appended, so the first member gets
        // 0.
        ZipEntry e{name, crc32(data), static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(out.size())};
        out += local_header(e);
        out += data;
        entries.push_back(std::move(e));
    }
    out += central_directory(entries, static_cast<std::uint32_t>(out.size()));
    return out;
}

void ZipWriter::add(const std::string& name, std::string_view data) {
    begin_entry(name, crc32(data), static_cast<std::uint32_t>(data.size()));
    out_.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The offset comes from tellp, so the archive must begin at position 0 of the stream. The previous
// member's data must be complete before the next call.
void ZipWriter::begin_entry(const std::string& name, std::uint32_t crc, std::uint32_t size) {
    ZipEntry e{name, crc, size, static_cast<std::uint32_t>(out_.tellp())};
    const std::string header = local_header(e);
    out_.write(header.data(), static_cast<std::streamsize>(header.size()));
    entries_.push_back(std::move(e));
}

// Call once, after the last member's data, because the current position is recorded as the start
// of the directory.
void ZipWriter::finish() {
    const std::string dir = central_directory(entries_, static_cast<std::uint32_t>(out_.tellp()));
    out_.write(dir.data(), static_cast<std::streamsize>(dir.size()));
}

}  // namespace vantri::xlsx
