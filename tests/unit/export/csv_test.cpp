// CSV text and its streamed chunks.
#include "export/csv.h"

#include <gtest/gtest.h>

using namespace vantri;

TEST(Csv, FieldsAreQuotedOnlyForCommaQuoteAndLineBreaks) {
    const std::pair<std::string, std::string> cases[] = {
        {"a,b", "\"a,b\""},
        {"\"hi\"", "\"\"\"hi\"\"\""},
        {"x\r\ny", "\"x\r\ny\""},
        {"x\ny", "\"x\ny\""},
        {" padded ", " padded "},
        {"全角；，", "全角；，"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_escape(in), out) << in;

    std::string text;
    csv_append_row(text, {});
    EXPECT_EQ(text, "\r\n");
    text.clear();
    csv_append_row(text, {"", ""});
    EXPECT_EQ(text, ",\r\n");
    text.clear();
    csv_append_row(text, {"备注", "a,b", "+86 10"});
    EXPECT_EQ(text, "备注,\"a,b\",'+86 10\r\n");
}

// A text that a spreadsheet would run as a formula gets an apostrophe in front (inside
// the quotes when it is quoted); numbers as the amounts, quantities and shares are
// written keep their sign, and a formula character further in changes nothing.
TEST(Csv, TextsThatSpreadsheetsRunAsFormulasGetAnApostropheAndNumbersStay) {
    const std::pair<std::string, std::string> cases[] = {
        {"=1+1", "'=1+1"},
        {"+cmd|' /C calc'!A0", "'+cmd|' /C calc'!A0"},
        {"-2+3", "'-2+3"},
        {"@SUM(A1:A2)", "'@SUM(A1:A2)"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"=a,b", "\"'=a,b\""},
        {"-", "'-"},
        {"-1.", "'-1."},
        {"--1", "'--1"},
        {"-1e5", "'-1e5"},
        {"-12.50", "-12.50"},
        {"-3", "-3"},
        {"-12.5%", "-12.5%"},
        {"0.00", "0.00"},
        {"a=1", "a=1"},
        {" =1", " =1"},
        {"１=1", "１=1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_escape(in), out) << in;

    std::string text;
    csv_append_row(text, {"=1+1", "-12.50", "@x"});
    EXPECT_EQ(text, "'=1+1,-12.50,'@x\r\n");
}

// Digits alone that a spreadsheet would read as a number and give back as another text (a
// leading zero or a "+" dropped, digits past the fifteenth rounded away) get an apostrophe
// too; digits it keeps as they are, and numbers as amounts are written, stay.
TEST(Csv, DigitsThatSpreadsheetsReadAsAnotherNumberGetAnApostrophe) {
    const std::pair<std::string, std::string> cases[] = {
        {"001", "'001"},
        {"0123", "'0123"},
        {"00", "'00"},
        {"+8613800138000", "'+8613800138000"},
        {"+2", "'+2"},
        {"-0123", "'-0123"},
        {"1234567890123456", "'1234567890123456"},
        {"91310000123456789012", "'91310000123456789012"},
        {"0", "0"},
        {"-3", "-3"},
        {"13800138000", "13800138000"},
        {"123456789012345", "123456789012345"},
        {"0.50", "0.50"},
        {"10000000000000.00", "10000000000000.00"},
        {"010-12345678", "010-12345678"},
        {"０１２３", "０１２３"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(csv_escape(in), out) << in;
}

TEST(Csv, ABufferIsHandedOnOnceItHoldsTheFlushThreshold) {
    for (const std::size_t size : {kCsvFlushBytes - 1, kCsvFlushBytes, kCsvFlushBytes + 10}) {
        httplib::DataSink sink;
        std::size_t written = 0;
        sink.write = [&](const char*, std::size_t n) {
            written += n;
            return true;
        };
        CsvStream stream;
        EXPECT_EQ(stream.buffer, kUtf8Bom);
        stream.buffer.assign(size, 'x');
        EXPECT_TRUE(csv_flush_if_full(sink, stream));
        const bool flushed = size >= kCsvFlushBytes;
        EXPECT_EQ(written, flushed ? size : 0) << size;
        EXPECT_EQ(stream.buffer.empty(), flushed) << size;
    }
}

TEST(Csv, AFailedWriteIsReported) {
    httplib::DataSink sink;
    sink.write = [](const char*, std::size_t) { return false; };
    CsvStream stream;
    stream.buffer.assign(kCsvFlushBytes, 'x');
    EXPECT_FALSE(csv_flush_if_full(sink, stream));
}
