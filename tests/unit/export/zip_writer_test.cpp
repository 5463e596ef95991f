// The stored ZIP container: CRC-32, the fixed headers, and the two writers agreeing.
#include "export/zip_writer.h"
#include "zip_reading.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace vantri;
using namespace vantri::test;

// Checks the checksum first, then every fixed header field of a minimal archive, and last that
// ZipWriter on a stream and build_zip in memory give identical bytes. The expected offsets are
// worked out by hand from the record sizes of the format, so a change to any name or header length
// shifts them.
TEST(ZipWriter, Crc32MatchesTheZipCheckValueAndAccumulatesAcrossPieces) {
    EXPECT_EQ(xlsx::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(xlsx::crc32(""), 0u);
    // crc32_update returns the running register, not the final checksum; the last inversion is
    // left to the caller.
    const std::uint32_t running = xlsx::crc32_update(xlsx::crc32_update(xlsx::kCrcStart, "1234"), "56789");
    EXPECT_EQ(running ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(ZipWriter, OneEmptyMemberGivesTheHundredByteFileWithItsDirectoryAt31) {
    const std::string zip = xlsx::build_zip({{"a", ""}});
    // 31 bytes of local header and name, 47 of directory entry and name, and 22 of end record make
    // 100; the end record thus starts at 31 + 47 = 78.
    ASSERT_EQ(zip.size(), 100u);
    EXPECT_EQ(le32(zip, 0), 0x04034B50u);
    EXPECT_EQ(le16(zip, 4), 10u);   // version needed
    EXPECT_EQ(le16(zip, 8), 0u);    // stored
    EXPECT_EQ(le16(zip, 10), 0u);   // 00:00:00
    EXPECT_EQ(le16(zip, 12), 33u);  // 1980-01-01
    EXPECT_EQ(le32(zip, 14), 0u);
    EXPECT_EQ(le32(zip, 18), 0u);
    EXPECT_EQ(le32(zip, 22), 0u);
    EXPECT_EQ(zip.substr(30, 1), "a");
    EXPECT_EQ(le32(zip, 31), 0x02014B50u);
    // This is the "version made by" field, separate from the version needed checked above.
    EXPECT_EQ(le16(zip, 31 + 4), 20u);
    EXPECT_EQ(le16(zip, 31 + 14), 33u);
    EXPECT_EQ(le32(zip, 31 + 42), 0u);  // offset of the local header
    const std::size_t end = 78;
    EXPECT_EQ(le32(zip, end), 0x06054B50u);
    EXPECT_EQ(le16(zip, end + 8), 1u);
    EXPECT_EQ(le16(zip, end + 10), 1u);
    EXPECT_EQ(le32(zip, end + 12), 47u);  // directory size
    EXPECT_EQ(le32(zip, end + 16), 31u);  // directory offset
    EXPECT_EQ(le16(zip, end + 20), 0u);
}

TEST(ZipWriter, StreamWriterGivesTheSameBytesAsTheInMemoryBuilder) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"first.txt", "hello"}, {"dir/second.xml", std::string(70'000, 'x')}, {"empty", ""}};
    // The writer emits its headers into this same stream, so data written directly to it must come
    // right after begin_entry and match the announced size and CRC. The 70,000 bytes also exceed
    // what a 16-bit size could hold.
    std::ostringstream out(std::ios::binary);
    xlsx::ZipWriter writer(out);
    writer.add(files[0].first, files[0].second);
    // The large member copied in after its header, as the streamed workbook does.
    writer.begin_entry(files[1].first, xlsx::crc32(files[1].second), static_cast<std::uint32_t>(files[1].second.size()));
    out << files[1].second;
    writer.add(files[2].first, files[2].second);
    // The central directory is written only here, once all offsets are known.
    writer.finish();
    const std::string built = xlsx::build_zip(files);
    EXPECT_EQ(out.str(), built);

    const auto members = stored_members(built);
    ASSERT_EQ(members.size(), 3u);
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i].name, files[i].first);
        EXPECT_EQ(members[i].data, files[i].second);
        EXPECT_EQ(members[i].crc, xlsx::crc32(files[i].second));
        EXPECT_EQ(members[i].date, 33u);
        EXPECT_EQ(members[i].time, 0u);
    }
}
