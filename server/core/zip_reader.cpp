#include "core/zip_reader.h"

#include "core/little_endian.h"

#include <zlib.h>

#include <climits>

namespace vantri::zipread {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint16_t kUnixHost = 3;
// Deflate yields at most 258 bytes for two bits of input: 1,032 for each byte.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

bool fits(std::string_view d, std::uint64_t at, std::uint64_t size) { return at <= d.size() && size <= d.size() - at; }

}  // namespace

std::uint32_t ZipEntry::unix_mode() const {
    if ((version_made_by >> 8) != kUnixHost) return 0;
    return external_attributes >> 16;
}

bool read_central_directory(std::string_view archive, std::vector<ZipEntry>& entries, ZipFailure& failure) {
    entries.clear();
    const auto fail = [&failure](Fault fault, std::string text) {
        failure = {fault, std::move(text)};
        return false;
    };
    if (archive.size() < kEndSize) return fail(Fault::too_short, "不是 ZIP 文件");
    // The end record sits in the last 22 bytes plus at most a 65535-byte comment.
    std::size_t end = std::string_view::npos;
    const std::size_t lowest = archive.size() > kEndSize + 0xFFFF ? archive.size() - kEndSize - 0xFFFF : 0;
    for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
        if (le32(archive, at) == kEndSignature && at + kEndSize + le16(archive, at + 20) == archive.size()) {
            end = at;
            break;
        }
    }
    if (end == std::string_view::npos) return fail(Fault::no_end_record, "不是 ZIP 文件");
    if (le16(archive, end + 4) != 0 || le16(archive, end + 6) != 0 || le16(archive, end + 8) != le16(archive, end + 10)) {
        return fail(Fault::multi_disk, "不支持分卷 ZIP");
    }
    const std::uint16_t count = le16(archive, end + 10);
    const std::uint32_t dir_size = le32(archive, end + 12);
    const std::uint32_t dir_offset = le32(archive, end + 16);
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
        return fail(Fault::zip64, "不支持 ZIP64");
    }
    if (!fits(archive, dir_offset, dir_size) || dir_offset + static_cast<std::uint64_t>(dir_size) > end) {
        return fail(Fault::directory_outside, "ZIP 目录越界");
    }
    std::size_t at = dir_offset;
    const std::size_t dir_end = dir_offset + static_cast<std::size_t>(dir_size);
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + kCentralSize > dir_end || le32(archive, at) != kCentralSignature) {
            return fail(Fault::directory_damaged, "ZIP 目录损坏");
        }
        const std::size_t name_length = le16(archive, at + 28);
        const std::size_t extra_length = le16(archive, at + 30);
        const std::size_t comment_length = le16(archive, at + 32);
        const std::size_t record = kCentralSize + name_length + extra_length + comment_length;
        if (at + record > dir_end) return fail(Fault::directory_damaged, "ZIP 目录损坏");
        ZipEntry entry;
        entry.version_made_by = le16(archive, at + 4);
        entry.flags = le16(archive, at + 8);
        entry.method = le16(archive, at + 10);
        entry.crc32 = le32(archive, at + 16);
        entry.compressed_size = le32(archive, at + 20);
        entry.uncompressed_size = le32(archive, at + 24);
        entry.external_attributes = le32(archive, at + 38);
        entry.local_header_offset = le32(archive, at + 42);
        entry.name.assign(archive.substr(at + kCentralSize, name_length));
        if (entry.compressed_size == 0xFFFFFFFF || entry.uncompressed_size == 0xFFFFFFFF ||
            entry.local_header_offset == 0xFFFFFFFF) {
            return fail(Fault::zip64, "不支持 ZIP64");
        }
        entries.push_back(std::move(entry));
        at += record;
    }
    return true;
}

bool inflate_raw(std::string_view compressed, std::uint64_t expected_size, std::string& out, std::string& error) {
    out.clear();
    // zlib counts in 32-bit units; a ZIP without its 64-bit extension never needs more.
    if (compressed.size() > UINT_MAX || expected_size > UINT_MAX) {
        error = "解压后大小与目录不符";
        return false;
    }
    out.assign(static_cast<std::size_t>(expected_size), '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        error = "解压初始化失败";
        return false;
    }
    // An empty string's data() still points at a byte: zlib refuses a null output.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&stream, Z_FINISH);
    const std::uint64_t made = stream.total_out;
    const bool full = stream.avail_out == 0;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || made != expected_size) {
        out.clear();
        error = status == Z_STREAM_END || (full && status == Z_BUF_ERROR) ? "解压后大小与目录不符" : "压缩数据损坏";
        return false;
    }
    return true;
}

bool read_entry(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size, std::string& out,
                ZipFailure& failure) {
    out.clear();
    const auto fail = [&failure, &entry, &out](Fault fault, const std::string& reason) {
        out.clear();
        failure = {fault, reason + "：" + entry.name};
        return false;
    };
    if ((entry.flags & 0x1) != 0) return fail(Fault::encrypted, "不支持加密条目");
    if (entry.uncompressed_size > max_size) return fail(Fault::too_large, "条目过大");
    if (entry.method == 8 && entry.uncompressed_size > kMaxDeflateRatio * entry.compressed_size) {
        return fail(Fault::inflate_failed, "压缩数据损坏");
    }
    const std::uint64_t at = entry.local_header_offset;
    if (!fits(archive, at, kLocalSize) || le32(archive, static_cast<std::size_t>(at)) != kLocalSignature) {
        return fail(Fault::local_header_damaged, "条目头损坏");
    }
    const std::uint64_t data_at = at + kLocalSize + le16(archive, static_cast<std::size_t>(at + 26)) +
                                  le16(archive, static_cast<std::size_t>(at + 28));
    if (!fits(archive, data_at, entry.compressed_size)) return fail(Fault::data_outside, "条目数据越界");
    const std::string_view data =
        archive.substr(static_cast<std::size_t>(data_at), static_cast<std::size_t>(entry.compressed_size));
    if (entry.method == 0) {
        if (entry.compressed_size != entry.uncompressed_size) return fail(Fault::size_mismatch, "条目大小不符");
        out.assign(data);
    } else if (entry.method == 8) {
        // An empty member is empty whatever its deflate data says.
        std::string reason;
        if (entry.uncompressed_size > 0 && !inflate_raw(data, entry.uncompressed_size, out, reason)) {
            return fail(Fault::inflate_failed, reason);
        }
    } else {
        return fail(Fault::unsupported_method, "不支持的压缩方式 " + std::to_string(entry.method));
    }
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(out.data()), out.size());
    if (static_cast<std::uint32_t>(crc) != entry.crc32) return fail(Fault::crc_mismatch, "CRC 校验失败");
#endif
    return true;
}

}  // namespace vantri::zipread
