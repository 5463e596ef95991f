// One part of an uploaded workbook read as it is inflated, for the parts that may be large
// (the worksheet, the shared strings): the scans of xml_scan over a window that holds the
// text from the reader's position on, not the whole part. Positions are offsets in the
// whole part. A view handed out stays valid until the next call that may read further
// (find, tag); text before a released position may be gone. A part the ZIP reader
// refuses raises AppError "IMPORT_INVALID" with the workbook's message for it.
#pragma once

#include "core/zip_reader.h"
#include "exchange/xml_scan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantri {

// Throws AppError "IMPORT_INVALID" with the message for the ZIP reader's refusal.
[[noreturn]] void fail_zip(const zipread::ZipFailure& failure);

// Reads the whole entry, holding none of it, so that a part the ZIP reader refuses is
// refused before anything in it is looked at.
void check_part(std::string_view archive, const zipread::ZipEntry& entry, std::uint64_t max_size);

class PartText {
public:
    PartText(std::string_view archive, const zipread::ZipEntry& entry, std::uint64_t max_size);

    // The first `needle` at or after `from`, or npos.
    std::size_t find(std::string_view needle, std::size_t from);
    // find_xml_tag over the whole part: begin and end are offsets in the part, the text
    // a view of the window.
    XmlTag tag(std::size_t from, std::string_view name);
    // [begin, end), all of it read by an earlier find or tag and not released.
    std::string_view text(std::size_t begin, std::size_t end) const;
    // Nothing before `offset` is asked for again.
    void release(std::size_t offset);

private:
    // Reads at least as much again as is held; false at the end of the part.
    bool grow();
    std::size_t held_end() const { return base_ + held_.size(); }

    zipread::EntryReader reader_;
    std::string held_;
    std::size_t base_ = 0;      // the offset of held_[0]
    std::size_t released_ = 0;  // held_ may drop everything before it
    bool ended_ = false;
};

}  // namespace vantri
