/*
 * Draws document numbers from a migrated database and checks their text and the counter behind
 * them. A number is the prefix, the date as eight digits, a hyphen and a count padded to four
 * digits. The count lives in doc_seq under prefix and day, and is advanced inside the caller's
 * write transaction.
 */
#include "documents/doc_number.h"

#include "core/app_error.h"
#include "support/migrated_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;

namespace {

// Each call is a write transaction of its own, so a drawn number is committed before the next
// draw.
std::string draw(test::MigratedDb& m, std::string_view prefix, std::string_view date) {
    std::string number;
    m.db().write([&](sqlite3* c) { number = next_doc_no(c, prefix, date); });
    return number;
}

}  // namespace

TEST(NextDocNo, CountsPerPrefixAndDayFromOne) {
    test::MigratedDb m;
    EXPECT_EQ(draw(m, "XSCK", "2025-03-07"), "XSCK20250307-0001");
    EXPECT_EQ(draw(m, "XSCK", "2025-03-07"), "XSCK20250307-0002");
    EXPECT_EQ(draw(m, "XSCK", "2025-03-08"), "XSCK20250308-0001");
    EXPECT_EQ(draw(m, "CGRK", "2025-03-07"), "CGRK20250307-0001");
    // Eight digits without hyphens name the same day.
    EXPECT_EQ(draw(m, "XSCK", "20250307"), "XSCK20250307-0003");
    EXPECT_EQ(m.query_int("SELECT next_val FROM doc_seq WHERE doc_type = 'XSCK' AND period_key = '20250307'"), 3);
}

TEST(NextDocNo, GrowsBeyondFourDigitsAtTheTenThousandth) {
    test::MigratedDb m;
    std::vector<std::string> numbers;
    // All ten thousand draws share one transaction, so each must see the count left by the one
    // before it.
    m.db().write([&](sqlite3* c) {
        for (int i = 0; i < 10'000; ++i) numbers.push_back(next_doc_no(c, "XSCK", "2025-03-07"));
    });
    EXPECT_EQ(numbers[9998], "XSCK20250307-9999");
    EXPECT_EQ(numbers[9999], "XSCK20250307-10000");
}

TEST(NextDocNo, NumberOfARolledBackTransactionIsDrawnAgain) {
    test::MigratedDb m;
    EXPECT_EQ(draw(m, "XSCK", "2025-03-07"), "XSCK20250307-0001");
    // The throw leaves the write callback after 0002 was drawn. Rolling back also undoes the
    // counter, so no gap remains.
    EXPECT_THROW(m.db().write([](sqlite3* c) {
        EXPECT_EQ(next_doc_no(c, "XSCK", "2025-03-07"), "XSCK20250307-0002");
        throw AppError("INVALID_INPUT", "保存失败");
    }),
                 AppError);
    EXPECT_EQ(draw(m, "XSCK", "2025-03-07"), "XSCK20250307-0002");
}

// Without hyphens these dates have ten, six, zero and nine characters.
TEST(NextDocNo, RefusesADateThatIsNotEightCharactersWithoutHyphens) {
    test::MigratedDb m;
    for (const char* date : {"2025/03/07", "2025-3-7", "", "2025-03-071"}) {
        try {
            draw(m, "XSCK", date);
            ADD_FAILURE() << date;
        } catch (const AppError& e) {
            EXPECT_EQ(e.code, "INVALID_INPUT");
            EXPECT_STREQ(e.what(), "单据日期格式应为 YYYY-MM-DD");
        }
    }
    EXPECT_EQ(m.query_int("SELECT COUNT(*) FROM doc_seq"), 0);
}
