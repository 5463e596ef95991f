/*
 * Scans an inflated ZIP entry through a sliding window, so a large part need not be held whole.
 * find and tag search the held text and call grow when it does not settle the question; grow drops
 * what release gave up, then appends more. Callers use offsets from the start of the part, which
 * base_ converts to positions in held_.
 */
#include "exchange/part_text.h"

#include "core/app_error.h"

#include <algorithm>

namespace vantri {

namespace {

constexpr std::size_t kLeastGrowth = 64 * 1024;

const char* zip_message(zipread::Fault fault) {
    using zipread::Fault;
    switch (fault) {
        case Fault::too_short: return "文件不是有效的 xlsx（ZIP 过短）";
        case Fault::no_end_record: return "文件不是有效的 xlsx（找不到 ZIP 目录）";
        case Fault::zip64: return "暂不支持 ZIP64 格式的 xlsx";
        case Fault::directory_outside: return "xlsx 的 ZIP 目录位置无效";
        case Fault::encrypted: return "xlsx 已加密，无法读取";
        case Fault::too_large: return "xlsx 内容过大，请拆分后再导入";
        case Fault::local_header_damaged: return "xlsx 的 ZIP 数据头损坏";
        case Fault::data_outside: return "xlsx 的 ZIP 数据越界";
        case Fault::size_mismatch: return "xlsx 的 ZIP 数据长度不一致";
        case Fault::unsupported_method: return "xlsx 使用了不支持的压缩方式";
        case Fault::inflate_failed:
        case Fault::crc_mismatch: return "xlsx 解压失败（文件可能已损坏）";
        case Fault::none:
        case Fault::multi_disk:
        case Fault::directory_damaged: break;
    }
    return "xlsx 的 ZIP 目录损坏";
}

}  // namespace

void fail_zip(const zipread::ZipFailure& failure) { throw AppError("IMPORT_INVALID", zip_message(failure.fault)); }

void check_part(std::string_view archive, const zipread::ZipEntry& entry, std::uint64_t max_size) {
    zipread::EntryReader reader(archive, entry, max_size);
    zipread::ZipFailure failure;
    // An empty piece marks the end, so the loop starts from a dummy non-empty one to read at least
    // once.
    for (std::string_view piece = "-"; !piece.empty();) {
        if (!reader.next(piece, failure)) fail_zip(failure);
    }
}

PartText::PartText(std::string_view archive, const zipread::ZipEntry& entry, std::uint64_t max_size)
    : reader_(archive, entry, max_size) {}

bool PartText::grow() {
    if (ended_) return false;
    // released_ may lie past the held text, hence the min. It never falls below base_, which
    // advances only to released offsets, so the subtraction cannot wrap.
    const std::size_t drop = std::min(released_, held_end()) - base_;
    held_.erase(0, drop);
    base_ += drop;
    // Aiming for double the size keeps repeated scans of one long tag cheap: 10 KiB held aims for
    // 74 KiB, 200 KiB for 400 KiB.
    const std::size_t wanted = held_.size() + std::max(kLeastGrowth, held_.size());
    zipread::ZipFailure failure;
    while (held_.size() < wanted) {
        std::string_view piece;
        if (!reader_.next(piece, failure)) fail_zip(failure);
        if (piece.empty()) {
            ended_ = true;
            break;
        }
        held_.append(piece);
    }
    // True even when the end was just reached, so the caller scans the last bytes once more; the
    // next call returns false.
    return true;
}

std::size_t PartText::find(std::string_view needle, std::size_t from) {
    for (;;) {
        if (from >= base_) {
            const std::size_t at = find_text(held_, needle, std::min(from - base_, held_.size()));
            if (at != std::string_view::npos) return base_ + at;
            // A match may begin in the last bytes held and end in the next ones.
            const std::size_t tail = std::min(held_.size(), needle.size() - 1);
            from = std::max(from, held_end() - tail);
        }
        if (!grow()) return std::string_view::npos;
    }
}

XmlTag PartText::tag(std::size_t from, std::string_view name) {
    for (;;) {
        XmlTag found = find_xml_tag(held_, from - std::min(from, base_), name);
        // An unterminated tag is returned only once the part has ended; before that its closing
        // may still be unread.
        if (found.found() && (found.terminated() || ended_)) {
            found.begin += base_;
            if (found.terminated()) found.end += base_;
            return found;
        }
        if (found.found()) {
            from = base_ + found.begin;
        } else {
            // "<" and the name, with nothing held after them yet, may still be the tag.
            const std::size_t tail = std::min(held_.size(), name.size() + 1);
            from = std::max(from, held_end() - tail);
        }
        if (!grow()) return {};
    }
}

std::string_view PartText::text(std::size_t begin, std::size_t end) const {
    return std::string_view(held_).substr(begin - base_, end - begin);
}

// Only records the offset; the bytes go at the next grow, so views stay valid until then. A
// smaller offset than before changes nothing.
void PartText::release(std::size_t offset) { released_ = std::max(released_, offset); }

}  // namespace vantri
