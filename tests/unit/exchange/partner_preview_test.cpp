// The duplicate-partner preview over a real database: which records group under which
// rule, how ledger keys without a record attach, and the names carrying several keys.
#include "exchange/partner_preview.h"
#include "partner_world.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vantri;
using namespace vantri::test;

namespace {

// Each group as "match|value: key key …", rows in their order.
std::vector<std::string> groups_of(const PartnerPreviewReport& report) {
    std::vector<std::string> out;
    for (const PartnerPreviewGroup& g : report.candidates) {
        // The number is the match rule as the expectations below use it: 0 for the same tax
        // number, 1 for the same name and phone, 2 for the same name alone.
        std::string line = std::to_string(g.match) + "|" + g.match_value + ":";
        for (const PartnerPreviewRow& row : g.rows) line += " " + row.partner_key;
        out.push_back(line);
    }
    return out;
}

}  // namespace

TEST(PartnerNormalize, FoldsWidthCaseAndSpacesAndStripsPhoneAndTaxPunctuation) {
    struct Case {
        // The three normalizers share one signature, so a single table can drive them all through
        // this pointer.
        std::string (*fn)(std::string_view);
        std::string in;
        std::string want;
    };
    // Names are trimmed, inner runs of blanks shrink to one space, and full-width forms become
    // plain ones. Phones lose their punctuation first and then a leading 86: "+86 138-0013-8000"
    // becomes 8613800138000 and then 13800138000. Bytes that form no valid character are dropped
    // without disturbing their neighbours.
    const Case cases[] = {
        {normalize_name, "  acme\u3000 Trading\t", "ACME TRADING"},
        {normalize_name, "ＡＣＭＥ（北京）", "ACME(北京)"},
        {normalize_name, std::string("a\xff") + "b", "AB"},        // a byte that starts no character
        {normalize_name, std::string("ab\xe4\xb8"), "AB"},         // a character cut off at the end
        {normalize_tax_no, "９１-ab 12", "91AB12"},
        {normalize_phone, "+86 138-0013-8000", "13800138000"},
        {normalize_phone, "(010) 8888-6666", "01088886666"},
        {normalize_phone, "8613800138000", "13800138000"},
        {normalize_phone, "86123", "86123"},                       // short: the prefix stays
    };
    for (const Case& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << c.in;
}

TEST(PartnerNormalize, SideOfKeyByPrefix) {
    EXPECT_EQ(side_of_partner_key("C:1"), kSideCustomer);
    EXPECT_EQ(side_of_partner_key("S:1"), kSideSupplier);
    EXPECT_EQ(side_of_partner_key("P:1"), kSidePartner);
    EXPECT_EQ(side_of_partner_key("T:甲"), kSideUnarchived);
    // A side needs the capital letter together with its colon. A bare "C" or a lower-case "c:1"
    // falls back to unarchived, just like a T: key.
    EXPECT_EQ(side_of_partner_key("C"), kSideUnarchived);
    EXPECT_EQ(side_of_partner_key("c:1"), kSideUnarchived);
}

// GoogleTest builds a new fixture object for each test, so the tests share no rows and can reuse
// the same ids.
class PartnerPreview : public ::testing::Test {
protected:
    MigratedDb mdb;
    Db& db() { return mdb.db(); }
};

TEST_F(PartnerPreview, EmptyDatabaseGivesAnEmptyReport) {
    const PartnerPreviewReport r = partner_merge_preview(db());
    EXPECT_EQ(r.customer_total + r.supplier_total + r.ledger_key_total + r.group_records, 0);
    EXPECT_TRUE(r.candidates.empty());
    EXPECT_TRUE(r.multi_key.empty());
}

TEST_F(PartnerPreview, TaxNumberThenNameAndPhoneThenNameAloneEarlierRuleWins) {
    // The full-width digits and the dash disappear in normalizing, so K1 and G1 meet on 91AB12
    // although their names differ and one is a customer, the other a supplier.
    add_customer(db(), 1, {"K1", "甲", "９１-ab 12", ""});
    // The two numbers are the supplier id and the partner id. The preview's key comes from the
    // supplier id, so this record appears as S:1, not S:100.
    add_supplier(db(), 1, 100, {"G1", "乙", "91AB12", ""});
    add_customer(db(), 2, {"K2", "ACME  Trading", "", "+86 138-0013-8000"});
    add_customer(db(), 3, {"K3", "acme trading", "", "13800138000"});
    add_customer(db(), 4, {"K4", "丙", "X1", ""});
    add_customer(db(), 5, {"K5", "丙", "X1", ""});
    add_customer(db(), 6, {"K6", "丙", "", ""});  // alone once K4 and K5 grouped on tax
    add_customer(db(), 7, {"K7", "丁", "", "1"});
    add_supplier(db(), 2, 101, {"G2", "丁", "", ""});  // no phone: name only
    add_customer(db(), 8, {"K8", "戊", "", ""});

    const PartnerPreviewReport r = partner_merge_preview(db());
    // Each record lands in at most one group, and a rule only sees what the earlier rules left
    // over. K6 shares its name with K4 and K5 but stays out, since the tax rule already took them;
    // K8 matches nobody.
    EXPECT_EQ(groups_of(r), (std::vector<std::string>{
                                "0|91AB12: C:1 S:1",
                                "0|X1: C:4 C:5",
                                "1|ACME TRADING / 13800138000: C:2 C:3",
                                "2|丁: C:7 S:2",
                            }));
    EXPECT_EQ(r.customer_total, 8);
    EXPECT_EQ(r.supplier_total, 2);
    EXPECT_EQ(r.high, 2);
    EXPECT_EQ(r.medium, 1);
    EXPECT_EQ(r.name_only, 1);
    // Four groups of two records each.
    EXPECT_EQ(r.group_records, 8);
    EXPECT_TRUE(r.candidates[0].keys_conflict);
    EXPECT_EQ(r.candidates[0].rows[1].origin, "AUTO_ARCHIVE");
    EXPECT_EQ(r.candidates[0].rows[0].origin, "MANUAL");
}

TEST_F(PartnerPreview, LedgerKeysWithoutRecordJoinByName) {
    // K1 and K2 pair on their tax number, which leaves K3 single despite the same name. T:丙 then
    // attaches to the existing pair rather than forming a name-only group with K3.
    add_customer(db(), 1, {"K1", "丙", "X1", ""});
    add_customer(db(), 2, {"K2", "丙", "X1", ""});
    add_customer(db(), 3, {"K3", "丙", "", ""});
    add_customer(db(), 4, {"K4", "甲", "", ""});
    add_customer(db(), 5, {"K5", "乙", "Y1", ""});
    add_customer(db(), 6, {"K6", "乙", "Y1", ""});
    add_customer(db(), 7, {"K7", "乙", "Y2", ""});
    add_customer(db(), 8, {"K8", "乙", "Y2", ""});
    add_ledger_row(db(), {1, "T:丙", "丙", 1, 500});         // joins the tax group of K1, K2
    // One record is enough for a group once a ledger key shares its name, so K4 gets one without
    // any second record.
    add_ledger_row(db(), {2, "P:900", "甲", 1, 700, 0, 9});  // forms a name-only group with K4
    add_ledger_row(db(), {3, "T:甲", " 甲 ", -1, 300});      // joins that group
    // The name 乙 belongs to both the Y1 and the Y2 group, and nothing tells which is meant, so the
    // key joins neither.
    add_ledger_row(db(), {4, "T:乙", "乙", 1, 100});         // matches two groups: dropped
    add_ledger_row(db(), {5, "T:无名", "无名", 1, 100});     // no record: dropped
    add_ledger_row(db(), {6, "T:", "", 1, 100});             // no name: dropped

    const PartnerPreviewReport r = partner_merge_preview(db());
    EXPECT_EQ(groups_of(r), (std::vector<std::string>{
                                "0|X1: C:1 C:2 T:丙",
                                "0|Y1: C:5 C:6",
                                "0|Y2: C:7 C:8",
                                "2|甲: C:4 P:900 T:甲",
                            }));
    // The side of a ledger row is read from its key prefix, here P:, and its code is empty because
    // no record stands behind it.
    const PartnerPreviewRow& ledger = r.candidates[3].rows[1];
    EXPECT_EQ(ledger.side, kSidePartner);
    EXPECT_EQ(ledger.code, "");
    EXPECT_EQ(ledger.ar_open_cents, 700);
    EXPECT_EQ(ledger.ar_docs, 1);
    // The count is 2 + 2 + 2 for the tax groups plus K4 alone; K3 is in no group.
    EXPECT_EQ(r.group_records, 7);  // ledger rows do not count
    // This total takes in every distinct key in the ledger, including the three that were dropped.
    EXPECT_EQ(r.ledger_key_total, 6);
}

TEST_F(PartnerPreview, RecordsTakeTheFiguresOfTheirOwnKeys) {
    add_customer(db(), 1, {"K1", "甲", "T1", ""});
    add_customer(db(), 2, {"K2", "甲", "T1", ""});
    // The values after the name are direction, amount, settled amount, document id and status.
    // Direction 1 is receivable and -1 payable, and open means amount less settled: here 1000 -
    // 400 leaves 600.
    add_ledger_row(db(), {1, "C:1", "甲", 1, 1000, 400, 11});
    add_ledger_row(db(), {2, "C:1", "甲", 1, 500, 0, 12});
    add_ledger_row(db(), {3, "C:1", "甲", 1, 900, 0, 13, "VOIDED"});
    add_ledger_row(db(), {4, "C:1", "甲", -1, 200, 0, 0});
    add_ledger_row(db(), {5, "C:1", "甲", 1, 50, 0, 0});

    const PartnerPreviewReport report = partner_merge_preview(db());
    const PartnerPreviewRow& row = report.candidates.at(0).rows.at(0);
    // Rows 1, 2 and 5 give 600 + 500 + 50; the voided 900 adds nothing.
    EXPECT_EQ(row.ar_open_cents, 1150);
    EXPECT_EQ(row.ap_open_cents, 200);
    EXPECT_EQ(row.ar_docs, 3);  // the voided entry's document counts
    EXPECT_EQ(row.ap_docs, 0);
    // Rows 4 and 5 have document id 0, which makes them opening rows instead of documents, so the
    // payable side has an amount but no document.
    EXPECT_EQ(row.opening_rows, 2);
}

TEST_F(PartnerPreview, KeyUnderSeveralNamesSumsAllItsRowsUnderItsNewestName) {
    add_ledger_row(db(), {1, "T:x", "旧名", 1, 100, 0, 1});
    add_ledger_row(db(), {2, "T:x", "新名", 1, 200, 0, 2});
    add_ledger_row(db(), {3, "T:x", "旧名", 1, 300, 0, 3});
    // T:y carries the name that T:x bears only in its older row 2. If names were matched row by
    // row, 新名 would already have two keys here.
    add_ledger_row(db(), {4, "T:y", "新名", 1, 7});

    const PartnerPreviewReport r = partner_merge_preview(db());
    EXPECT_EQ(r.ledger_key_total, 2);
    EXPECT_TRUE(r.multi_key.empty());  // T:x is named 旧名 by row 3, so no name has two keys
    // The amount is zero, yet the row is now the newest of T:x, so it renames the key to 新名, where
    // it meets T:y.
    add_ledger_row(db(), {5, "T:x", "新名", 1, 0, 0, 5});
    const PartnerPreviewReport after = partner_merge_preview(db());
    ASSERT_EQ(after.multi_key.size(), 1u);
    const PartnerPreviewRow& x = after.multi_key[0].keys.at(0);
    EXPECT_EQ(x.partner_key, "T:x");
    // The sum runs over all rows of the key whatever name they carry: 100 + 200 + 300 + 0.
    EXPECT_EQ(x.ar_open_cents, 600);
    EXPECT_EQ(x.ar_docs, 4);
}

TEST_F(PartnerPreview, MultiKeyUnitsListKeysInByteOrderWithTheirSides) {
    // The three spellings normalize to the same ACME, which makes them one unit. They are inserted
    // in reverse key order so that the expected order can only come from sorting.
    add_ledger_row(db(), {1, "T:Acme", "acme", 1, 100});
    add_ledger_row(db(), {2, "P:3", "ACME", -1, 200, 0, 2});
    add_ledger_row(db(), {3, "C:9", "Acme ", 1, 300, 0, 3});
    add_ledger_row(db(), {4, "T:solo", "solo", 1, 1});

    const PartnerPreviewReport r = partner_merge_preview(db());
    ASSERT_EQ(r.multi_key.size(), 1u);
    EXPECT_EQ(r.multi_key[0].name, "Acme ");  // as stored, from its first key in key order
    std::vector<std::string> keys;
    for (const PartnerPreviewRow& k : r.multi_key[0].keys) keys.push_back(k.partner_key + "/" + std::to_string(k.side));
    // The number after the slash is the side: 0 customer, 2 unarchived, 3 partner. The key T:solo
    // is missing because its name has only one key.
    EXPECT_EQ(keys, (std::vector<std::string>{"C:9/0", "P:3/3", "T:Acme/2"}));
}

TEST_F(PartnerPreview, MergedAndDeletedRecordsAreNotLoaded) {
    add_customer(db(), 1, {"K1", "甲", "", ""});
    add_customer(db(), 2, {"K2", "甲", "", ""});
    add_customer(db(), 3, {"K3", "甲", "", ""});
    add_supplier(db(), 1, 100, {"G1", "甲", "", ""});
    add_supplier(db(), 2, 101, {"G2", "甲", "", ""});
    // Partner 2 stands for customer K2 and partner 100 for supplier G1, so those two drop out as
    // merged. K3 drops out through the flag on its customer row alone; its partner row is left as
    // it was.
    sql_write(db(), R"sql(UPDATE partner SET merged_into = 1 WHERE id IN (2, 100);
                          UPDATE customer SET is_deleted = 1 WHERE id = 3;)sql");

    const PartnerPreviewReport r = partner_merge_preview(db());
    EXPECT_EQ(r.customer_total, 1);
    EXPECT_EQ(r.supplier_total, 1);
    EXPECT_EQ(groups_of(r), (std::vector<std::string>{"2|甲: C:1 S:2"}));
}
