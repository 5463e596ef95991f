// The receivable/payable list and the rule by which an entry's settled amount and status
// follow its allocations, over entries posted by real approvals.
#include "finance_fixture.h"

#include "documents/finance_service.h"

namespace vantri::test {
namespace {

// Runs the entry list and apply_allocation against a database holding the fixture's posted
// entries, whose ids are in w, plus three opening entries inserted directly. Tests move settled
// amounts with settle and read the outcome through finance.entries or the fixture's entry text.
// The inserted rows cover what the posted ones may not: a legacy customer key, free-text keys and
// a voided entry.
class Entries : public FinanceTest {
protected:
    void SetUp() override {
        // Entries 12 and 13 have keys that differ only by a trailing blank, so a lookup that
        // trimmed keys would mix them up.
        sql_write(mdb.db(), R"sql(
INSERT INTO ar_ap_entry (id, doc_id, doc_no, doc_type, direction, partner_name, partner_key, biz_date, due_date, amount_cents, status, created_at, opening)
VALUES (11, 0, 'QC-AR-1', 'OPENING_AR', 1, '甲公司', 'C:1', '2025-01-01', '2025-02-01', 300, 'OPEN', '2025-01-01', 1),
       (12, 0, 'QC-AR-2', 'OPENING_AR', 1, '散客', 'T:散客', '2025-03-08', '', 40, 'OPEN', '2025-01-01', 1),
       (13, 0, 'QC-AR-3', 'OPENING_AR', 1, '散客 ', 'T:散客 ', '2025-03-08', '', 50, 'VOIDED', '2025-01-01', 1);
)sql");
    }
    // Keeps the order of the list, so comparing ids also checks the sorting.
    std::vector<std::int64_t> ids(int direction, const std::string& key, const std::string& status) const {
        std::vector<std::int64_t> out;
        for (const ArApRow& r : finance.entries(direction, key, status)) out.push_back(r.id);
        return out;
    }
    // Adds a signed amount to what is settled; a negative one takes an earlier allocation back, or
    // settles a negative entry.
    void settle(std::int64_t entry_id, std::int64_t amount) {
        mdb.db().write([&](sqlite3* c) { apply_allocation(c, entry_id, amount); });
    }
};

TEST_F(Entries, TheListFiltersByDirectionFamilyAndStatusLatestDateFirst) {
    // A return has a negative amount, so -5000 settles it in full and gives the SETTLED filter its
    // one match.
    settle(w.r1, -5000);
    using Ids = std::vector<std::int64_t>;
    struct Case {
        int direction;
        std::string key;
        std::string status;
        Ids want;
    };
    // Direction 0 means both directions. An empty status leaves out voided entries, which is why
    // 13 shows up only when VOIDED is asked for, but it keeps settled ones such as w.r1.
    const Case cases[] = {
        {0, "", "", {12, w.e3, w.r1, w.e1, w.payable, 11}},
        {1, "", "", {12, w.e3, w.r1, w.e1, 11}},
        {-1, "", "", {w.payable}},
        {5, "", "", {}},
        {0, "", "VOIDED", {13}},
        {0, "", "SETTLED", {w.r1}},
        {0, "", "PAID", {}},
        {0, "P:1", "", {w.r1, w.e1, 11}},  // the partner's key and its customer's legacy key
        {0, "C:1", "OPEN", {w.e1, 11}},
        {0, "S:1", "", {w.payable}},
        {0, w.supplier_key, "", {w.payable}},
        {0, "T:散客", "", {12}},  // free-text keys match exactly
        {0, "T:散客 ", "VOIDED", {13}},
        {0, "P:99", "", {}},
        {0, "C:99999999999999999999", "", {}},  // names nobody, instead of failing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(c.direction, c.key, c.status), c.want) << c.direction << " " << c.key << " " << c.status;
    }

    // A merged partner's entries join its target's family, whichever member is asked for.
    sql_write(mdb.db(), "UPDATE partner SET merged_into = 1 WHERE id = 2;");
    for (const char* key : {"P:1", "P:2", "C:2", "C:1"}) EXPECT_EQ(ids(1, key, ""), (Ids{w.e3, w.r1, w.e1, 11})) << key;
    // A free-text key stays outside the family, even after the merge.
    EXPECT_EQ(ids(1, "T:乙公司", ""), Ids{});
}

TEST_F(Entries, ARowCarriesItsPostingAndTheSignedOutstandingAmount) {
    settle(w.e1, 30000);
    const std::vector<ArApRow> rows = finance.entries(1, "P:1", "");
    ASSERT_EQ(rows.size(), 3u);
    const ArApRow& r = rows[0];
    EXPECT_EQ(r.id, w.r1);
    // The number is assigned on posting, so the expected value is read from the table.
    EXPECT_EQ(r.doc_no, text("SELECT doc_no FROM ar_ap_entry WHERE id = " + std::to_string(w.r1)));
    EXPECT_EQ(r.doc_type, "SAL_RET");
    EXPECT_EQ(r.direction, 1);
    EXPECT_EQ(r.partner_id, 1);
    EXPECT_EQ(r.partner_name, "甲公司");
    EXPECT_EQ(r.partner_key, "P:1");
    EXPECT_EQ(r.biz_date, "2025-03-07");
    EXPECT_EQ(r.due_date, "2025-03-07");
    // A return stays in the receivable direction and carries its sign in the amount instead.
    EXPECT_EQ(r.amount_cents, -5000);
    EXPECT_EQ(r.settled_cents, 0);
    EXPECT_EQ(r.outstanding_cents, -5000);
    EXPECT_EQ(r.status, "OPEN");
    EXPECT_EQ(rows[1].doc_id, w.e1_doc);
    // 80000 less the 30000 settled above.
    EXPECT_EQ(rows[1].outstanding_cents, 50000);
    EXPECT_EQ(rows[1].status, "PARTIAL");
    EXPECT_EQ(rows[2].due_date, "2025-02-01");
}

TEST_F(Entries, TheStatusFollowsTheSettledAmountAndAVoidedEntryKeepsItsStatus) {
    struct Step {
        std::int64_t amount;
        const char* after;
    };
    // The steps build on each other: settled goes 0, 30000, 80000, 30000, 0, 80000, 0. The text is
    // status, settled and outstanding, and taking allocations back has to restore PARTIAL and
    // OPEN.
    const Step e1_steps[] = {{30000, "PARTIAL|30000|50000"}, {50000, "SETTLED|80000|0"}, {-50000, "PARTIAL|30000|50000"},
                             {-30000, "OPEN|0|80000"},       {80000, "SETTLED|80000|0"}, {-80000, "OPEN|0|80000"}};
    for (const Step& s : e1_steps) {
        settle(w.e1, s.amount);
        EXPECT_EQ(entry(w.e1), s.after) << s.amount;
    }
    // Both figures are negative here, so a status rule that only tested for a settled amount above
    // zero would miss this partial settlement.
    settle(w.r1, -2000);
    EXPECT_EQ(entry(w.r1), "PARTIAL|-2000|-3000");

    sql_write(mdb.db(), "UPDATE ar_ap_entry SET status = 'VOIDED' WHERE id = " + std::to_string(w.e3));
    settle(w.e3, 1000);
    // Full settlement would make another entry SETTLED; here the amounts move and the status
    // stays.
    EXPECT_EQ(entry(w.e3), "VOIDED|1000|0");
    settle(w.e3, -1000);
    EXPECT_EQ(entry(w.e3), "VOIDED|0|1000");
}

}  // namespace
}  // namespace vantri::test
