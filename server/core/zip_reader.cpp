/*
 * Reads a ZIP from its back: the end record gives the directory, the directory gives the entries,
 * and each entry leads through its local header to its data. Whole reads and piecewise reads share
 * locate_data for the checks before the data and crc_matches for the one after. Between them,
 * read_entry inflates in one call through inflate_raw, while EntryReader keeps a zlib stream in
 * its State and goes on from call to call. Sizes and the CRC-32 are taken from the directory, not
 * from the local header.
 */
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

// Subtracts instead of adding, so a huge `at` or `size` cannot wrap around: with 100 bytes, at 90
// and size 20, the test is 20 <= 10 and fails.
bool fits(std::string_view d, std::uint64_t at, std::uint64_t size) { return at <= d.size() && size <= d.size() - at; }

}  // namespace

// The high byte of version_made_by names the host and the upper half of the attributes holds the
// mode: 0x0314 gives host 3, and attributes 0x81A40000 give 0x81A4, a regular file with
// permissions 0644.
std::uint32_t ZipEntry::unix_mode() const {
    if ((version_made_by >> 8) != kUnixHost) return 0;
    return external_attributes >> 16;
}

// On failure `entries` may hold the records read so far; the list is complete only when this
// returns true.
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
    // Starts one too high because the test decrements `at` before the body runs. A 22-byte archive
    // starts at 1, looks at offset 0 and stops.
    for (std::size_t at = archive.size() - kEndSize + 1; at-- > lowest;) {
        // The comment length must reach exactly to the end of the archive, which passes over most
        // signature bytes that merely occur inside a comment.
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
    // A field with all bits set says that the real value stands in a ZIP64 record, so this comes
    // before the values are used as bounds.
    if (count == 0xFFFF || dir_size == 0xFFFFFFFF || dir_offset == 0xFFFFFFFF) {
        return fail(Fault::zip64, "不支持 ZIP64");
    }
    // The sum is made in 64 bits, since two 32-bit values may overflow their own type. The
    // directory must also stop before the end record.
    if (!fits(archive, dir_offset, dir_size) || dir_offset + static_cast<std::uint64_t>(dir_size) > end) {
        return fail(Fault::directory_outside, "ZIP 目录越界");
    }
    std::size_t at = dir_offset;
    const std::size_t dir_end = dir_offset + static_cast<std::size_t>(dir_size);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Makes sure that the 46 fixed bytes lie inside the directory before the fields below are
        // read.
        if (at + kCentralSize > dir_end || le32(archive, at) != kCentralSignature) {
            return fail(Fault::directory_damaged, "ZIP 目录损坏");
        }
        const std::size_t name_length = le16(archive, at + 28);
        const std::size_t extra_length = le16(archive, at + 30);
        const std::size_t comment_length = le16(archive, at + 32);
        const std::size_t record = kCentralSize + name_length + extra_length + comment_length;
        // Checked before the name is cut out, as the three lengths come from the archive and could
        // point past the directory.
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
    // The whole buffer is allocated before any data is decoded, so a caller must bound
    // expected_size first; read_entry does so through locate_data.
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
    // A stream may also end early: 90 bytes where 100 were declared give Z_STREAM_END, and only
    // the count shows the mismatch.
    if (status != Z_STREAM_END || made != expected_size) {
        out.clear();
        // Z_BUF_ERROR with a full buffer means that the stream goes on past the declared size.
        // With room left it means that the input ran out, which counts as damaged data.
        error = status == Z_STREAM_END || (full && status == Z_BUF_ERROR) ? "解压后大小与目录不符" : "压缩数据损坏";
        return false;
    }
    return true;
}

namespace {

constexpr std::size_t kPieceSize = 64 * 1024;

// The checks that come before any byte of an entry is read, in their order; the data as
// they lie in the archive, or false with the failure.
bool locate_data(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size, std::string_view& data,
                 ZipFailure& failure) {
    const auto fail = [&failure, &entry](Fault fault, const std::string& reason) {
        failure = {fault, reason + "：" + entry.name};
        return false;
    };
    if ((entry.flags & 0x1) != 0) return fail(Fault::encrypted, "不支持加密条目");
    if (entry.uncompressed_size > max_size) return fail(Fault::too_large, "条目过大");
    // Ten compressed bytes can declare at most 10,320; 10,321 is refused here, before a buffer of
    // the declared size is allocated.
    if (entry.method == 8 && entry.uncompressed_size > kMaxDeflateRatio * entry.compressed_size) {
        return fail(Fault::inflate_failed, "压缩数据损坏");
    }
    const std::uint64_t at = entry.local_header_offset;
    if (!fits(archive, at, kLocalSize) || le32(archive, static_cast<std::size_t>(at)) != kLocalSignature) {
        return fail(Fault::local_header_damaged, "条目头损坏");
    }
    // The name and extra lengths are read from the local header, because its extra field may
    // differ in length from the one in the directory.
    const std::uint64_t data_at = at + kLocalSize + le16(archive, static_cast<std::size_t>(at + 26)) +
                                  le16(archive, static_cast<std::size_t>(at + 28));
    if (!fits(archive, data_at, entry.compressed_size)) return fail(Fault::data_outside, "条目数据越界");
    data = archive.substr(static_cast<std::size_t>(data_at), static_cast<std::size_t>(entry.compressed_size));
    if (entry.method == 0) {
        // Stored bytes are handed out as they lie, so both sizes must agree; EntryReader relies on
        // this and does not count them again.
        if (entry.compressed_size != entry.uncompressed_size) return fail(Fault::size_mismatch, "条目大小不符");
    } else if (entry.method != 8) {
        return fail(Fault::unsupported_method, "不支持的压缩方式 " + std::to_string(entry.method));
    }
    return true;
}

// With the fuzzing macro defined any checksum passes, so altered input still reaches the code
// behind this check.
bool crc_matches(const ZipEntry& entry, std::uint32_t crc) {
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    (void)entry;
    (void)crc;
    return true;
#else
    return crc == entry.crc32;
#endif
}

// Takes the running value, so pieces can be chained from a start of 0. No bytes at all leave 0,
// which is what an empty entry must have recorded.
std::uint32_t crc_of(std::uint32_t crc, std::string_view bytes) {
    return static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace

bool read_entry(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size, std::string& out,
                ZipFailure& failure) {
    out.clear();
    std::string_view data;
    if (!locate_data(archive, entry, max_size, data, failure)) return false;
    // Unlike the one in locate_data, this also empties `out`, so that a refused entry leaves no
    // partial bytes with the caller.
    const auto fail = [&failure, &entry, &out](Fault fault, const std::string& reason) {
        out.clear();
        failure = {fault, reason + "：" + entry.name};
        return false;
    };
    if (entry.method == 0) {
        out.assign(data);
    } else {
        // An empty member is empty whatever its deflate data says.
        std::string reason;
        if (entry.uncompressed_size > 0 && !inflate_raw(data, entry.uncompressed_size, out, reason)) {
            return fail(Fault::inflate_failed, reason);
        }
    }
    if (!crc_matches(entry, crc_of(0, out))) return fail(Fault::crc_mismatch, "CRC 校验失败");
    return true;
}

// An entry moves from not started to handing out pieces, then to done or failed. While `inflating`
// is set the pieces come from the zlib stream, otherwise from what is left in `data`; `made` and
// `crc` cover the pieces already handed out.
struct EntryReader::State {
    std::string_view archive;
    ZipEntry entry;
    std::uint64_t max_size = 0;
    bool started = false;
    bool done = false;
    ZipFailure failure;
    std::string_view data;  // stored: what is left to hand out
    // zlib's internal state points back at this struct, so it must stay at one address while
    // inflating; EntryReader holds State through a pointer.
    z_stream stream{};
    bool inflating = false;
    std::string buffer;
    std::uint64_t made = 0;
    std::uint32_t crc = 0;

    // `inflating` is set only between a successful init and the end of the stream, so inflateEnd
    // runs once for each init.
    ~State() {
        if (inflating) inflateEnd(&stream);
    }

    bool fail(Fault fault, const std::string& reason) {
        failure = {fault, reason + "：" + entry.name};
        return false;
    }

    bool start() {
        started = true;
        if (!locate_data(archive, entry, max_size, data, failure)) return false;
        // An empty member is empty whatever its deflate data says.
        if (entry.method == 8 && entry.uncompressed_size > 0) {
            if (data.size() > UINT_MAX) return fail(Fault::inflate_failed, "解压后大小与目录不符");
            if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return fail(Fault::inflate_failed, "解压初始化失败");
            inflating = true;
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
            stream.avail_in = static_cast<uInt>(data.size());
            buffer.resize(kPieceSize);
            // The stream has its own pointer by now. Bytes left here would be handed out as stored
            // ones once inflating turns false.
            data = {};
        } else if (entry.method == 8) {
            data = {};
        }
        return true;
    }

    // The next piece of a deflated entry; empty when its stream has ended.
    bool inflate_piece(std::string_view& piece) {
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            const int status = inflate(&stream, Z_NO_FLUSH);
            const std::size_t n = buffer.size() - stream.avail_out;
            if (status != Z_OK && status != Z_STREAM_END) {
                // No input left means that the data stopped before the stream's end mark.
                const bool cut = status == Z_BUF_ERROR && stream.avail_in == 0;
                return fail(Fault::inflate_failed, cut ? "解压后大小与目录不符" : "压缩数据损坏");
            }
            // Compared before the piece is handed out, so the caller gets no bytes beyond the
            // declared size.
            if (made + n > entry.uncompressed_size) return fail(Fault::inflate_failed, "解压后大小与目录不符");
            if (status == Z_STREAM_END) {
                inflateEnd(&stream);
                inflating = false;
            }
            // next() takes an empty piece for the end, so a round that used input without making
            // output goes round again.
            if (n > 0 || !inflating) {
                piece = std::string_view(buffer.data(), n);
                return true;
            }
        }
    }

    // The final checks run in the call that finds nothing left: a stored entry of 100 KiB gives 64
    // KiB, then 36 KiB, and the third call checks the CRC and returns an empty piece.
    bool next(std::string_view& piece) {
        piece = {};
        if (inflating) {
            if (!inflate_piece(piece)) return false;
        } else if (!data.empty()) {
            piece = data.substr(0, kPieceSize);
            data.remove_prefix(piece.size());
        }
        if (!piece.empty()) {
            made += piece.size();
            crc = crc_of(crc, piece);
            return true;
        }
        if (inflating || (entry.method == 8 && made != entry.uncompressed_size)) {
            return fail(Fault::inflate_failed, "解压后大小与目录不符");
        }
        if (!crc_matches(entry, crc)) return fail(Fault::crc_mismatch, "CRC 校验失败");
        done = true;
        return true;
    }
};

// Copies the entry but only views the archive, whose bytes must outlive the reader.
EntryReader::EntryReader(std::string_view archive, const ZipEntry& entry, std::uint64_t max_size)
    : state_(std::make_unique<State>()) {
    state_->archive = archive;
    state_->entry = entry;
    state_->max_size = max_size;
}

// Defined here because unique_ptr can destroy State only where its type is complete.
EntryReader::~EntryReader() = default;

bool EntryReader::next(std::string_view& piece, ZipFailure& failure) {
    State& s = *state_;
    piece = {};
    // The result can be dropped, since a refusal is kept in s.failure; that also makes later calls
    // skip both steps and report it again.
    if (s.failure.fault == Fault::none && !s.started) s.start();
    if (s.failure.fault == Fault::none && !s.done) s.next(piece);
    failure = s.failure;
    return s.failure.fault == Fault::none;
}

}  // namespace vantri::zipread
