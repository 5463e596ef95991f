/*
 * Builds a ZIP archive in memory. Each item adds a local header, its name and its packed or plain
 * bytes to one string, and a central directory entry to a second; the two are then joined and
 * closed by the end record. Members keep the order given, and flags and names go in as they are.
 */
#include "support/zip_fixture.h"

#include "core/little_endian.h"

#include <zlib.h>

namespace vantri::test {

std::string raw_deflate(std::string_view data) {
    z_stream stream{};
    // Negative window bits leave out the zlib header and checksum, which a ZIP member does not
    // carry.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the worst-case size, so a single call with Z_FINISH can take the whole
    // input; total_out then cuts the string to the bytes written.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string make_zip(const std::vector<ZipItem>& items) {
    std::string body;
    std::string directory;
    for (const ZipItem& item : items) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef*>(item.data.data()), static_cast<uInt>(item.data.size())));
        const std::string stored = item.deflate ? raw_deflate(item.data) : item.data;
        const auto stored_size = static_cast<std::uint32_t>(stored.size());
        // Only the size field follows declared_size; the CRC and the stored bytes still come from
        // the real data.
        const auto size = item.declared_size.value_or(static_cast<std::uint32_t>(item.data.size()));
        const bool descriptor = (item.flags & kZipDataDescriptor) != 0;
        // Taken before the header is appended, so it is where this member starts; the directory
        // entry points back to it.
        const auto offset = static_cast<std::uint32_t>(body.size());
        put_le32(body, 0x04034b50);
        put_le16(body, 20);
        put_le16(body, item.flags);
        put_le16(body, item.deflate ? 8 : 0);
        put_le32(body, 0);
        // With a descriptor these three fields are zero here and follow the data instead; the
        // directory entry carries the values either way.
        put_le32(body, descriptor ? 0 : crc);
        put_le32(body, descriptor ? 0 : stored_size);
        put_le32(body, descriptor ? 0 : size);
        put_le16(body, static_cast<std::uint32_t>(item.name.size()));
        put_le16(body, 0);
        body += item.name;
        body += stored;
        if (descriptor) {
            put_le32(body, 0x08074b50);
            put_le32(body, crc);
            put_le32(body, stored_size);
            put_le32(body, size);
        }
        put_le32(directory, 0x02014b50);
        put_le16(directory, (3 << 8) | 20);
        put_le16(directory, 20);
        put_le16(directory, item.flags);
        put_le16(directory, item.deflate ? 8 : 0);
        put_le32(directory, 0);
        put_le32(directory, crc);
        put_le32(directory, stored_size);
        put_le32(directory, size);
        put_le16(directory, static_cast<std::uint32_t>(item.name.size()));
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        put_le16(directory, 0);
        // The mode sits in the upper half of the external attributes: 0100755 is 0x81ED, so the
        // field becomes 0x81ED0000. The 3 in the upper byte of the first version field marks it as
        // Unix.
        put_le32(directory, item.unix_mode << 16);
        put_le32(directory, offset);
        directory += item.name;
    }
    std::string zip = body + directory;
    put_le32(zip, 0x06054b50);
    put_le16(zip, 0);
    put_le16(zip, 0);
    put_le16(zip, static_cast<std::uint32_t>(items.size()));
    put_le16(zip, static_cast<std::uint32_t>(items.size()));
    put_le32(zip, static_cast<std::uint32_t>(directory.size()));
    put_le32(zip, static_cast<std::uint32_t>(body.size()));
    put_le16(zip, 0);
    return zip;
}

}  // namespace vantri::test
