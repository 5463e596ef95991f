// Reading a ZIP entry in pieces: the pieces make up exactly what reading it whole gives,
// and an entry that reading it whole refuses is refused in pieces with the same fault.
#include "core/zip_reader.h"

#include "support/zip_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vantri {
namespace {

using test::ZipItem;

// The outcome of one reading: the pieces joined together, how many were not empty, the size of the
// largest, and the fault that ended it, or none if the end was reached. After a fault, bytes still
// holds what came before it.
struct Pieces {
    std::string bytes;
    std::size_t count = 0;
    std::size_t largest = 0;
    zipread::Fault fault = zipread::Fault::none;
};

// Asks for pieces until an empty one marks the end or next reports a failure.
Pieces read_in_pieces(std::string_view zip, const zipread::ZipEntry& entry, std::uint64_t max_size) {
    Pieces read;
    zipread::EntryReader reader(zip, entry, max_size);
    zipread::ZipFailure failure;
    // The "-" only lets the loop start, since an empty piece means the end; next replaces it
    // before anything is added.
    for (std::string_view piece = "-"; !piece.empty();) {
        if (!reader.next(piece, failure)) {
            // Kept before the second call, which writes into the same failure object.
            read.fault = failure.fault;
            // Every later call fails the same way.
            std::string_view again;
            EXPECT_FALSE(reader.next(again, failure));
            EXPECT_EQ(failure.fault, read.fault);
            EXPECT_TRUE(again.empty());
            return read;
        }
        read.bytes += piece;
        // The empty piece that ends the reading is not counted, so an empty entry has a count of
        // 0.
        read.count += piece.empty() ? 0 : 1;
        read.largest = std::max(read.largest, piece.size());
    }
    return read;
}

std::string text_of(std::size_t size) {
    std::string text;
    // The numbers run 0, 7919, 15838 and so on, wrapping at 100003, so the text varies but is the
    // same on every run. The last row is cut to reach the exact size.
    for (std::size_t i = 0; text.size() < size; ++i) text += "<row r=\"" + std::to_string(i * 7919 % 100003) + "\"/>";
    text.resize(size);
    return text;
}

TEST(ZipEntryReader, GivesInPiecesWhatReadingWholeGivesAndRefusesWhatItRefuses) {
    const std::string long_text = text_of(1'000'000);
    std::string damaged_zip;
    // After the mode, the items choose deflated or stored, set flag bits (0x1 marks an encrypted
    // entry) and claim an unpacked size that differs from the real one: 900,000 for 1,000,000
    // bytes, or 6 for the five of "short". The limit is tried at the exact size and one byte below
    // it.
    const struct {
        const char* name;
        ZipItem item;
        std::uint64_t max_size;
        bool damage;  // one byte of the stored data changed after zipping
        zipread::Fault fault;
    } cases[] = {
        {"deflated, many pieces", {"a", long_text}, 64 << 20, false, zipread::Fault::none},
        {"stored, many pieces", {"a", long_text, 0100644, false}, 64 << 20, false, zipread::Fault::none},
        {"empty", {"a", ""}, 64 << 20, false, zipread::Fault::none},
        {"exactly the limit", {"a", long_text}, 1'000'000, false, zipread::Fault::none},
        {"over the limit", {"a", long_text}, 999'999, false, zipread::Fault::too_large},
        {"encrypted", {"a", long_text, 0100644, true, 0x1}, 64 << 20, false, zipread::Fault::encrypted},
        {"inflates to more", {"a", long_text, 0100644, true, 0, 900'000}, 64 << 20, false,
         zipread::Fault::inflate_failed},
        {"inflates to less", {"a", "short", 0100644, true, 0, 6}, 64 << 20, false, zipread::Fault::inflate_failed},
        {"stored sizes differ", {"a", long_text, 0100644, false, 0, 10}, 64 << 20, false,
         zipread::Fault::size_mismatch},
        {"checksum", {"a", long_text, 0100644, false}, 64 << 20, true, zipread::Fault::crc_mismatch},
    };
    for (const auto& c : cases) {
        std::string zip = test::make_zip({c.item});
        // Flips one bit in the last data byte, leaving the sizes as they were, so only the
        // checksum can tell. The search finds the data because this item is stored; deflated text
        // would not appear in the archive as it is.
        if (c.damage) zip[zip.find(c.item.data) + c.item.data.size() - 1] ^= 0x20;
        std::vector<zipread::ZipEntry> entries;
        zipread::ZipFailure failure;
        // The directory is readable in all the cases; the faults belong to reading the entry.
        ASSERT_TRUE(zipread::read_central_directory(zip, entries, failure)) << c.name;
        std::string whole;
        const bool read_whole = zipread::read_entry(zip, entries.at(0), c.max_size, whole, failure);
        EXPECT_EQ(read_whole ? zipread::Fault::none : failure.fault, c.fault) << c.name;

        const Pieces pieces = read_in_pieces(zip, entries.at(0), c.max_size);
        EXPECT_EQ(pieces.fault, c.fault) << c.name;
        // Bytes are compared only for a full reading. A wrong checksum, for one, is known only
        // after the last byte, when pieces have already been handed out.
        if (c.fault == zipread::Fault::none) {
            EXPECT_EQ(pieces.bytes, whole) << c.name;
            EXPECT_LE(pieces.largest, 64u * 1024) << c.name;
            if (whole.size() > 64 * 1024) {
                EXPECT_GT(pieces.count, 1u) << c.name;
            }
        }
        // These two can be told from the entry's directory data, so the caller must not receive a
        // single piece first.
        if (c.fault == zipread::Fault::too_large || c.fault == zipread::Fault::encrypted) {
            EXPECT_TRUE(pieces.bytes.empty()) << c.name << ": refused before any piece";
        }
    }
}

}  // namespace
}  // namespace vantri
