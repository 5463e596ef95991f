#include "support/zip_fixture.h"

#include <zlib.h>

namespace vantri::test {

namespace {

void put16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

std::string raw_deflate(std::string_view data) {
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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
        const auto size = item.declared_size.value_or(static_cast<std::uint32_t>(item.data.size()));
        const bool descriptor = (item.flags & kZipDataDescriptor) != 0;
        const auto offset = static_cast<std::uint32_t>(body.size());
        put32(body, 0x04034b50);
        put16(body, 20);
        put16(body, item.flags);
        put16(body, item.deflate ? 8 : 0);
        put32(body, 0);
        put32(body, descriptor ? 0 : crc);
        put32(body, descriptor ? 0 : stored_size);
        put32(body, descriptor ? 0 : size);
        put16(body, static_cast<std::uint32_t>(item.name.size()));
        put16(body, 0);
        body += item.name;
        body += stored;
        if (descriptor) {
            put32(body, 0x08074b50);
            put32(body, crc);
            put32(body, stored_size);
            put32(body, size);
        }
        put32(directory, 0x02014b50);
        put16(directory, (3 << 8) | 20);
        put16(directory, 20);
        put16(directory, item.flags);
        put16(directory, item.deflate ? 8 : 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, stored_size);
        put32(directory, size);
        put16(directory, static_cast<std::uint32_t>(item.name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, item.unix_mode << 16);
        put32(directory, offset);
        directory += item.name;
    }
    std::string zip = body + directory;
    put32(zip, 0x06054b50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(items.size()));
    put16(zip, static_cast<std::uint32_t>(items.size()));
    put32(zip, static_cast<std::uint32_t>(directory.size()));
    put32(zip, static_cast<std::uint32_t>(body.size()));
    put16(zip, 0);
    return zip;
}

}  // namespace vantri::test
