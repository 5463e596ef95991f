// Partner merge and its undo over a real database: what the merge marks and records,
// what it refuses (leaving nothing behind), and when an undo is refused.
#include "exchange/partner_merge.h"
#include "exchange/partner_merge_undo.h"
#include "masterdata/customer_service.h"
#include "masterdata/gen/master_tables.h"
#include "partner_world.h"
#include "support/app_error_of.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vantri;
using namespace vantri::test;
using testing::ElementsAre;

namespace {

// Merges work on partner ids, not on customer or supplier ids. Customers 1 to 3 have partners with
// the same ids, while suppliers 5 and 6 have partners 50 and 60.
class PartnerMerge : public ::testing::Test {
protected:
    void SetUp() override {
        add_customer(db(), 1, {"K1", "甲客户"});
        add_customer(db(), 2, {"K2", "乙客户"});
        add_customer(db(), 3, {"K3", "丙客户"});
        add_supplier(db(), 5, 50, {"G5", "甲供应商"});
        add_supplier(db(), 6, 60, {"G6", "乙供应商"});
    }

    Db& db() { return mdb.db(); }
    std::vector<std::string> rows(std::string_view sql) { return sql_rows(db(), sql); }
    // Puts the partner table into one string that can be compared whole, each row as
    // id|is_customer|is_supplier|merged_into. For example, "2|1|0|50;" is a customer merged into
    // partner 50, and a last value of 0 means not merged.
    std::string partner_state() {
        const auto all = sql_rows(db(), "SELECT id, is_customer, is_supplier, merged_into FROM partner ORDER BY id;");
        std::string out;
        for (const std::string& row : all) out += row + ";";
        return out;
    }
    // An empty string means that the undo is allowed; otherwise the text is the reason it is
    // refused.
    std::string blocker(std::int64_t log_id) { return partner_merge_undo_blocker(db(), log_id); }

    MigratedDb mdb;
};

}  // namespace

TEST_F(PartnerMerge, CleansSourcesUnitesRolesAndRecordsEverythingTheUndoNeeds) {
    // These two rows exist before the merge, and their ids, 900 and 800, come back below as the
    // ledger and settlement marks.
    add_ledger_row(db(), {900, "C:1", "甲客户", 1, 100});
    add_settlement(db(), 800, "C:1");
    // A control character in a name must be escaped in the JSON snapshot. Written raw, it would
    // make the parse of sources_snapshot below fail.
    sql_write(db(), "UPDATE customer SET name = 'x\x01y' WHERE id = 2;");
    const std::string ledger_before = rows("SELECT * FROM ar_ap_entry ORDER BY id;").at(0);

    // The source list is cleaned first: the second 2, the target's own 50, and the ids 0 and -3
    // are dropped. What is left, 2 and 1, keeps the order of the request.
    const PartnerMergeOutcome out = partner_merge(db(), 50, {2, 2, 1, 50, 0, -3}, "alice");
    EXPECT_EQ(out.log_id, 1);
    EXPECT_EQ(out.target_id, 50);
    EXPECT_EQ(out.target_code, "G5");
    EXPECT_EQ(out.source_ids, (std::vector<std::int64_t>{2, 1}));
    // The target takes on the customer role of its sources next to its own supplier role. The
    // sources keep their roles and only get the mark pointing to 50.
    EXPECT_EQ(partner_state(), "1|1|0|50;2|1|0|50;3|1|0|0;50|1|1|0;60|0|1|0;");
    // The merge leaves the ledger row as it was, still under its old key; the whole row is
    // compared to show it.
    EXPECT_EQ(rows("SELECT * FROM ar_ap_entry ORDER BY id;").at(0), ledger_before);

    // source_ids keeps the request order, whereas source_keys is sorted. Each customer source has
    // two keys, one under C: and one under P:.
    EXPECT_THAT(rows("SELECT target_partner_id, target_code, target_name, target_is_customer, target_is_supplier, "
                     "source_ids, source_keys, moved_maps, ledger_mark, settlement_mark, actor, can_undo, "
                     "undo_reason, undone_at FROM partner_merge_log;"),
                ElementsAre("50|G5|甲供应商|0|1|2,1|[\"C:1\",\"C:2\",\"P:1\",\"P:2\"]|[]|900|800|alice|1||"));
    // The snapshot shows the target before the merge: is_customer is still 0 here, though the
    // table already says 1.
    const std::string target_snapshot = rows("SELECT target_snapshot FROM partner_merge_log;").at(0);
    EXPECT_EQ(target_snapshot, R"({"id":50,"code":"G5","name":"甲供应商","is_customer":0,"is_supplier":1,)"
                               R"("merged_into":0,"origin":"AUTO_ARCHIVE","status":1,"is_deleted":0})");
    const auto sources = nlohmann::json::parse(rows("SELECT sources_snapshot FROM partner_merge_log;").at(0));
    EXPECT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0]["name"], "x\x01y");
    EXPECT_EQ(sources[1]["id"], 1);
    EXPECT_THAT(rows("SELECT action, entity, entity_id, entity_no, actor, detail FROM audit_log "
                     "WHERE action LIKE 'partner_merge%';"),
                ElementsAre(R"(partner_merge|partner|50|G5|alice|{"log_id":1,"target_id":50,"source_ids":[2,1]})"));
}

TEST_F(PartnerMerge, SupplierSourcesRecordTheirMapRowsAndKeys) {
    partner_merge(db(), 1, {60}, "alice");
    // A supplier's two keys use different ids: P:60 has the partner id and S:6 the supplier id.
    // Its map row is recorded but not rewritten, as the last check of this test shows.
    EXPECT_THAT(rows("SELECT source_keys, moved_maps FROM partner_merge_log;"),
                ElementsAre(R"(["P:60","S:6"]|[{"side":"supplier","legacy_id":6,"partner_id":60,)"
                            R"("legacy_code":"G6","partner_code":"G6"}])"));
    EXPECT_EQ(partner_state(), "1|1|1|0;2|1|0|0;3|1|0|0;50|0|1|0;60|0|1|1;");
    EXPECT_THAT(rows("SELECT partner_id FROM partner_legacy_map WHERE legacy_id = 6;"), ElementsAre("60"));
}

TEST_F(PartnerMerge, RefusalsInTheirOrderLeaveNothingBehind) {
    // Partner 2 is made an already merged record and partner 60 a deleted one, which the cases
    // below use as bad targets and bad sources.
    sql_write(db(), "UPDATE partner SET merged_into = 3 WHERE id = 2; UPDATE partner SET is_deleted = 1 WHERE id = 60;");
    struct Case {
        std::int64_t target;
        std::vector<std::int64_t> sources;
        std::string error;
    };
    // Sources are checked in the order given and the first bad one decides the error: {50, 99, 2}
    // reports the missing 99, {50, 2, 99} the merged 2. In the fourth case cleaning leaves no
    // source at all.
    const Case cases[] = {
        {99, {1}, "NOT_FOUND 保留档案不存在"},
        {60, {1}, "NOT_FOUND 保留档案不存在"},
        {2, {1}, "INVALID_INPUT 保留档案已被合并，不能作为目标"},
        {1, {1, 0, -3}, "INVALID_INPUT 请选择至少一个要合并的档案，且不能与保留档案相同"},
        {1, {50, 99, 2}, "NOT_FOUND 被合并档案 #99 不存在"},
        {1, {50, 2, 99}, "INVALID_INPUT 档案「乙客户」已被合并，不能重复合并"},
    };
    const std::string before = partner_state();
    for (const Case& c : cases) {
        EXPECT_EQ(app_error_of([&] { partner_merge(db(), c.target, c.sources, "alice"); }), c.error);
    }
    // In the last two cases the valid source 50 stands before the bad one, so this would also
    // catch a mark set before the refusal.
    EXPECT_EQ(partner_state(), before);
    EXPECT_THAT(rows("SELECT COUNT(*) FROM partner_merge_log;"), ElementsAre("0"));
    EXPECT_THAT(rows("SELECT COUNT(*) FROM audit_log WHERE action = 'partner_merge';"), ElementsAre("0"));
}

TEST_F(PartnerMerge, UndoRestoresMarksAndRolesOnceAndRecordsIt) {
    partner_merge(db(), 50, {1}, "alice");
    const PartnerMergeOutcome undone = partner_merge_undo(db(), 1, "bob");
    EXPECT_EQ(undone.source_ids, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(undone.target_name, "甲供应商");
    EXPECT_EQ(partner_state(), "1|1|0|0;2|1|0|0;3|1|0|0;50|0|1|0;60|0|1|0;");
    // The time of the undo is part of the later refusal text, so it is read back from the log
    // instead of being assumed.
    const std::string undone_at = rows("SELECT undone_at FROM partner_merge_log;").at(0);
    EXPECT_THAT(rows("SELECT can_undo, undo_reason, undone_by FROM partner_merge_log;"), ElementsAre("0|已撤销|bob"));
    EXPECT_THAT(rows("SELECT actor, entity_id, detail FROM audit_log WHERE action = 'partner_merge_undo';"),
                ElementsAre(R"(bob|50|{"log_id":1,"target_id":50,"source_ids":[1]})"));

    const std::string again = "该合并已于 " + undone_at + " 撤销，不能重复撤销";
    EXPECT_EQ(blocker(1), again);
    EXPECT_EQ(app_error_of([&] { partner_merge_undo(db(), 1, "bob"); }), "MERGE_UNDO_BLOCKED " + again);
    // An unknown log gives NOT_FOUND, not MERGE_UNDO_BLOCKED, although the blocker answers with a
    // text in both situations.
    EXPECT_EQ(app_error_of([&] { partner_merge_undo(db(), 7, "bob"); }), "NOT_FOUND 合并日志不存在");
    EXPECT_EQ(blocker(7), "合并日志不存在");
}

TEST_F(PartnerMerge, ChainsAreUndoneFromTheLatestMergeBackwards) {
    partner_merge(db(), 1, {2}, "alice");  // B into A
    partner_merge(db(), 3, {1}, "alice");  // A into C
    // The target of log 1 is partner 1, which log 2 has merged into partner 3. Undoing log 2
    // clears that mark, and log 1 is then free.
    EXPECT_EQ(blocker(1), "保留档案已被后续合并到其他单位，请先撤销后续合并");
    EXPECT_EQ(app_error_of([&] { partner_merge_undo(db(), 1, "bob"); }),
              "MERGE_UNDO_BLOCKED 保留档案已被后续合并到其他单位，请先撤销后续合并");
    partner_merge_undo(db(), 2, "bob");
    EXPECT_EQ(blocker(1), "");
    partner_merge_undo(db(), 1, "bob");
    EXPECT_EQ(partner_state(), "1|1|0|0;2|1|0|0;3|1|0|0;50|0|1|0;60|0|1|0;");
}

TEST_F(PartnerMerge, BusinessUnderASourceKeyAfterTheMergeBlocksTheUndo) {
    // The highest ledger id at the time of the merge becomes the mark, here 100.
    add_ledger_row(db(), {100, "C:1", "甲客户", 1, 100});
    partner_merge(db(), 50, {1}, "alice");
    // New business is recognised by an id above the mark, not by when the row was added, so row 99
    // does not count even though it is inserted after the merge.
    add_ledger_row(db(), {99, "C:1", "甲客户", 1, 100});     // below the mark
    add_ledger_row(db(), {200, "P:50", "甲供应商", 1, 100});  // the target's own key
    add_settlement(db(), 300, "T:甲客户");                     // not a recorded key
    EXPECT_EQ(blocker(1), "");

    // A voided row counts as well, and so does a settlement under the partner key P:1. Together
    // they give the one and one in the expected text.
    add_ledger_row(db(), {201, "C:1", "甲客户", 1, 100, 0, 0, "VOIDED"});
    add_settlement(db(), 301, "P:1");
    const std::string text = "合并后已有新业务写入被合并单位（台账 1 条、收付款 1 条），撤销会割裂新单据";
    EXPECT_EQ(blocker(1), text);
    EXPECT_EQ(app_error_of([&] { partner_merge_undo(db(), 1, "bob"); }), "MERGE_UNDO_BLOCKED " + text);
    EXPECT_EQ(partner_state(), "1|1|0|50;2|1|0|0;3|1|0|0;50|1|1|0;60|0|1|0;");
}

TEST_F(PartnerMerge, UndoKeepsTheRolesOfPartnersStillMergedIntoTheTarget) {
    // Both merges give customer 1 the supplier role. Undoing the first releases 50, but 1 stays a
    // supplier because 60 is still merged into it. Unlike a chain, merges side by side need not be
    // undone latest first.
    partner_merge(db(), 1, {50}, "alice");  // S1
    partner_merge(db(), 1, {60}, "alice");  // S2
    EXPECT_EQ(blocker(1), "");
    partner_merge_undo(db(), 1, "bob");
    EXPECT_EQ(partner_state(), "1|1|1|0;2|1|0|0;3|1|0|0;50|0|1|0;60|0|1|1;");
}

TEST_F(PartnerMerge, BlockersOfAChangedWorld) {
    partner_merge(db(), 1, {2, 3}, "alice");
    struct Case {
        const char* change;
        const char* blocker;
    };
    // Unreadable parts of source_ids are skipped: ",x," leaves no id at all, while "2,,x,99"
    // leaves 2 and 99, of which 99 has no partner.
    const Case cases[] = {
        {"UPDATE partner SET is_deleted = 1 WHERE id = 1;", "保留档案已不存在，无法完整还原"},
        {"UPDATE partner_merge_log SET source_ids = ',x,';", "合并日志缺少被合并档案，无法撤销"},
        {"UPDATE partner_merge_log SET source_ids = '2,,x,99';", "被合并档案 #99 已不存在，无法完整还原"},
        {"UPDATE partner SET merged_into = 50 WHERE id = 3;", "被合并档案 #3 的合并状态已变化，请先处理后续合并"},
    };
    for (const Case& c : cases) {
        sql_write(db(), c.change);
        EXPECT_EQ(blocker(1), c.blocker) << c.change;
        // Puts back whatever any of the changes touched, so each case starts from the same merged
        // state and meets only its own blocker. The check after the loop confirms that nothing is
        // left over.
        sql_write(db(), "UPDATE partner SET is_deleted = 0, merged_into = 1 WHERE id IN (2, 3); "
                        "UPDATE partner SET is_deleted = 0 WHERE id = 1; "
                        "UPDATE partner_merge_log SET source_ids = '2,3';");
    }
    EXPECT_EQ(blocker(1), "");
}

// A record that others are merged into is not deleted from under them: they would stay
// merged into a record no list, chooser or merge panel shows, their limit written into its
// partner. The removal is refused naming the first member, changes nothing, and goes
// through once the merge is undone. Customers and suppliers alike, across the roles.
TEST_F(PartnerMerge, ARecordOthersAreMergedIntoIsDeletedOnlyAfterTheMergeIsUndone) {
    CustomerService customers(db());
    gen::SupplierService suppliers(db());
    // The merge is described by partner ids, but the removal takes the id of the customer or
    // supplier record: partner 50 is removed as supplier 5.
    struct Case {
        std::int64_t target_partner;
        std::int64_t source_partner;
        bool customer;  // the record deleted: the customer of the target's id, else supplier `record`
        std::int64_t record;
        const char* message;
    };
    // The last two cases cross the roles: a supplier merged into a customer, and a customer merged
    // into a supplier.
    const Case cases[] = {
        {1, 2, true, 1, "「K2 乙客户」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
        {50, 60, false, 5, "「G6 乙供应商」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
        {3, 60, true, 3, "「G6 乙供应商」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
        {50, 2, false, 5, "「K2 乙客户」已合并到该档案，不能删除；请先在「合并单位」中撤销该合并"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each round adds a new log row, so its id is taken from the outcome for the undo further
        // down.
        const std::int64_t log_id = partner_merge(db(), c.target_partner, {c.source_partner}, "alice").log_id;
        const auto remove = [&] {
            if (c.customer) {
                customers.remove(c.record);
            } else {
                suppliers.remove(c.record);
            }
        };
        const std::string before = partner_state();
        // One short text per record, with the deletion flag as the last digit: C10 is customer 1
        // still present, C11 the same customer deleted.
        const auto records = [&] {
            return rows("SELECT 'C' || id || is_deleted FROM customer UNION ALL "
                        "SELECT 'S' || id || is_deleted FROM supplier ORDER BY 1;");
        };
        const auto records_before = records();
        const auto audits = rows("SELECT COUNT(*) FROM audit_log;");
        EXPECT_EQ(app_error_of(remove), std::string("MERGE_TARGET_IN_USE ") + c.message);
        EXPECT_EQ(partner_state(), before);
        EXPECT_EQ(records(), records_before);
        EXPECT_EQ(rows("SELECT COUNT(*) FROM audit_log;"), audits);

        partner_merge_undo(db(), log_id, "alice");
        // An empty string from app_error_of means that the removal went through.
        EXPECT_EQ(app_error_of(remove), "");
        // The removal only sets a flag, so clearing it brings the record back. Supplier 5 is
        // deleted in two of the cases and has to be present again for the second.
        sql_write(db(), c.customer ? "UPDATE customer SET is_deleted = 0;" : "UPDATE supplier SET is_deleted = 0;");
    }
    // A supplier whose partner stands for a live customer leaves the members listed under
    // that customer: its removal is not held.
    sql_write(db(), "UPDATE partner_legacy_map SET partner_id = 1 WHERE side = 'supplier' AND legacy_id = 6;");
    partner_merge(db(), 1, {2}, "alice");
    EXPECT_EQ(app_error_of([&] { suppliers.remove(6); }), "");
}

TEST(PartnerMergeLists, IdsAndQuotedStringsReadBack) {
    EXPECT_EQ(parse_id_list("5,,x,7"), (std::vector<std::int64_t>{5, 7}));
    // A number is read up to the first character that does not fit, so "12abc" gives 12. A
    // negative number is kept, and one too large for 64 bits is dropped.
    EXPECT_EQ(parse_id_list(" 12abc,-3,99999999999999999999,"), (std::vector<std::int64_t>{12, -3}));
    EXPECT_TRUE(parse_id_list("").empty());
    // The reader takes what stands between quotes and ignores the text around them. Escapes are
    // resolved, and a last string without its closing quote is still returned.
    EXPECT_EQ(parse_quoted_strings(R"(["C:1","T:a\"b\\c\n"] "x)"),
              (std::vector<std::string>{"C:1", "T:a\"b\\c\n", "x"}));
    EXPECT_TRUE(parse_quoted_strings("[]").empty());
}

TEST_F(PartnerMerge, LogsNewestFirstWithinTheLimit) {
    partner_merge(db(), 1, {2}, "alice");
    partner_merge(db(), 1, {3}, "alice");
    partner_merge(db(), 1, {50}, "alice");
    std::vector<std::int64_t> ids;
    for (const auto& row : partner_merge_logs(db(), 2)) ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2}));
    // Zero or a negative limit does not mean an empty list: the three logs come back.
    EXPECT_EQ(partner_merge_logs(db(), 0).size(), 3u);
    EXPECT_EQ(partner_merge_logs(db(), -5).size(), 3u);
}
