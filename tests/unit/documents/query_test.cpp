// Reading documents back: one with its lines, the newest of a type, filtered pages.
#include "doc_engine_fixture.h"

#include <functional>

namespace vantri::test {
namespace {

// Drafts are written through the engine and read back as bare ids, so one vector comparison checks
// both which documents a query selects and the order it gives them in.
class DocQueryTest : public DocEngineTest {
protected:
    // A sales draft of one unit of A at `cents` with the remark.
    std::int64_t sale(std::int64_t cents, const std::string& remark = "", const std::string& date = "2025-03-07") {
        // Quantities are stored in ten-thousandths, so 10'000 is one unit and the document's total
        // equals `cents`. The amount checks below rely on this.
        DocInput in = doc("SAL_OUT", {line(seed.item_a, 10'000, cents)});
        in.remark = remark;
        in.doc_date = date;
        return engine.save_draft(in).id;
    }

    std::vector<std::int64_t> ids_of(const DocListQuery& q) const {
        std::vector<std::int64_t> ids;
        // The rows keep the order of the page, so a comparison against this vector fails on wrong
        // sorting as well as on a wrong selection.
        for (const DocSummary& s : engine.list_page(q).rows) ids.push_back(s.id);
        return ids;
    }

    static DocListQuery sales_query() {
        DocListQuery q;
        q.doc_type = "SAL_OUT";
        return q;
    }
};

TEST_F(DocQueryTest, DetailReadsHeaderLinesAndTotals) {
    DocInput in = sales_issue();
    in.remark = "备注";
    const std::int64_t id = engine.save_draft(in).id;
    const DocDetail d = engine.detail(id);
    EXPECT_EQ(d.doc_no, "XSCK20250307-0001");
    EXPECT_EQ(d.doc_type, "SAL_OUT");
    EXPECT_EQ(d.status, "DRAFT");
    EXPECT_EQ(d.order_status, "");
    EXPECT_EQ(d.partner, "散客");
    EXPECT_EQ(d.remark, "备注");
    // The quantity is 2 units. Tax at 1300 basis points of 2468 is 320.84, rounded to 321, and
    // 2468 + 321 gives the 2789 with tax.
    EXPECT_EQ(d.total_qty, 20'000);
    EXPECT_EQ(d.total_amount_cents, 2468);
    EXPECT_EQ(d.total_tax_cents, 321);
    EXPECT_EQ(d.total_with_tax_cents, 2789);
    // ASSERT ends the test here if the count is wrong, so `lines[0]` is not read from an empty
    // vector.
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].tax_rate_bp, 1300);
    EXPECT_EQ(d.lines[0].net_cents, 2468);
    EXPECT_GT(d.lines[0].line_id, 0);

    // An order still in draft has an empty order status too, and one saved without amounts reads
    // back as zeros.
    const DocDetail empty = engine.detail(engine.save_draft(doc("SAL_ORDER")).id);
    EXPECT_EQ(empty.order_status, "");
    EXPECT_EQ(empty.total_net_cents + empty.total_tax_cents + empty.total_with_tax_cents, 0);
    EXPECT_EQ(app_error_of([&] { engine.detail(-5); }), "NOT_FOUND 单据不存在");
}

TEST_F(DocQueryTest, ListGivesTheNewestOfOneTypeUpToTheLimit) {
    const std::int64_t a = sale(100), b = sale(200), c = sale(300);
    // This receipt is saved last, so it would head the list if the type were not filtered.
    engine.save_draft(doc("PUR_IN"));
    // The status is changed in the table itself. `b` must still be listed below, since `list`
    // takes drafts and approved documents alike.
    sql_write(mdb.db(), "UPDATE doc_header SET status = 'APPROVED' WHERE id = " + std::to_string(b));
    auto ids = [&](int limit) {
        std::vector<std::int64_t> out;
        for (const DocSummary& s : engine.list("SAL_OUT", limit)) out.push_back(s.id);
        return out;
    };
    EXPECT_EQ(ids(2), (std::vector<std::int64_t>{c, b}));
    // A negative limit means no limit, as it does for LIMIT in SQLite: all three sales come back.
    EXPECT_EQ(ids(-1), (std::vector<std::int64_t>{c, b, a}));
    const DocSummary s = engine.list("SAL_OUT", 1).front();
    EXPECT_EQ(s.warehouse_name, "主仓库");
    EXPECT_EQ(s.total_amount_cents, 300);
    EXPECT_EQ(s.status, "DRAFT");
    EXPECT_EQ(s.converted_qty, 0);
    // Type codes are matched with their case, and an unknown one is an error, not an empty list.
    EXPECT_EQ(app_error_of([&] { engine.list("sal_out", 5); }), "UNKNOWN_DOC_TYPE 未知单据类型: sal_out");
}

TEST_F(DocQueryTest, PagesCountAndTotalEveryMatchNotOnlyThePage) {
    const std::int64_t a = sale(100), b = sale(200), c = sale(300);
    // A document of another type with an amount of its own: if it leaked into the totals, the sum
    // below would be 5600 and the count 4.
    engine.save_draft(doc("PUR_IN", {line(seed.item_a, 10'000, 5000)}));
    DocListQuery q = sales_query();
    q.page = 2;
    q.page_size = 2;
    // Three matches at two a page leave only the oldest, `a`, on page 2. Count and amount still
    // cover all three: 100 + 200 + 300 = 600.
    const DocListPage page = engine.list_page(q);
    EXPECT_EQ(page.total_count, 3);
    EXPECT_EQ(page.total_amount_cents, 600);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].id, a);
    // A page past the end is not pulled back to the last one: it has no rows but keeps the full
    // count.
    q.page = 9;
    EXPECT_TRUE(engine.list_page(q).rows.empty());
    EXPECT_EQ(engine.list_page(q).total_count, 3);
    q.page = 1;
    EXPECT_EQ(ids_of(q), (std::vector<std::int64_t>{c, b}));
}

TEST_F(DocQueryTest, PageAndPageSizeAreBroughtIntoRange) {
    // One document more than the largest page size, so that a full page of 100 leaves exactly one
    // row for page 2.
    for (int i = 0; i < 101; ++i) sale(100 + i);
    // Each case gives the page and size asked for, then those used. A page below 1 becomes 1, a
    // size of 0 becomes 20 and 500 is cut to 100, while 7 stays as it is.
    struct Case {
        int page, page_size, used_page, used_size;
        std::size_t rows;
    } cases[] = {{0, 0, 1, 20, 20}, {-3, 500, 1, 100, 100}, {2, 100, 2, 100, 1}, {1, 7, 1, 7, 7}};
    for (const Case& c : cases) {
        DocListQuery q = sales_query();
        q.page = c.page;
        q.page_size = c.page_size;
        const DocListPage page = engine.list_page(q);
        // The result reports the values actually used, so a caller can work out page numbers from
        // it even when its own request was changed.
        EXPECT_EQ(page.page, c.used_page) << c.page << "/" << c.page_size;
        EXPECT_EQ(page.page_size, c.used_size) << c.page << "/" << c.page_size;
        EXPECT_EQ(page.rows.size(), c.rows) << c.page << "/" << c.page_size;
    }
}

TEST_F(DocQueryTest, FiltersSelectByKeywordDateStatusAndAmount) {
    // The remarks come in pairs that tell a literal match from a LIKE wildcard: an unescaped "50%"
    // would also find "500", and an unescaped "a_b" would also find "axb".
    const std::int64_t percent = sale(100, "50%", "2025-03-01");
    const std::int64_t five_hundred = sale(200, "500", "2025-03-05");
    // The third document saved but the first dated 7 March. Numbers run per date, so it is the one
    // that ends in 0307-0001.
    const std::int64_t underscore = sale(300, "a_b", "2025-03-07");
    const std::int64_t axb = sale(400, "axb", "2025-03-09");
    // Holds a backslash, so a keyword containing one must be matched as plain text as well.
    const std::int64_t backslash = sale(500, R"(c:\d)", "2025-03-09");
    DocInput named = doc("SAL_OUT", {line(seed.item_a, 10'000, 600)});
    named.partner_id = seed.customer;
    const std::int64_t customer = engine.save_draft(named).id;
    // Statuses and the salesperson are set in the table directly, which gives one voided, one
    // approved and four draft documents without needing stock for an approval.
    sql_write(mdb.db(), "UPDATE doc_header SET status = 'VOIDED' WHERE id = " + std::to_string(axb) +
                            "; UPDATE doc_header SET status = 'APPROVED', salesperson_name = '李四' WHERE id = " +
                            std::to_string(underscore));
    using Ids = std::vector<std::int64_t>;
    // `ids` is in descending id order, not date order: `customer`, dated 7 March, precedes
    // `backslash` of 9 March because it was saved later. Date and amount bounds are inclusive, so
    // 200 to 300 keeps both ends, while 0 as both amounts sets no bound and lists all six.
    struct Case {
        const char* name;
        std::function<void(DocListQuery&)> set;
        Ids ids;
        std::int64_t count = -1;  // -1: as many as ids
    } cases[] = {
        {"50%", [](DocListQuery& q) { q.keyword = "50%"; }, {percent}},
        {"a_b", [](DocListQuery& q) { q.keyword = "a_b"; }, {underscore}},
        {"backslash", [](DocListQuery& q) { q.keyword = R"(:\)"; }, {backslash}},
        {"counterparty", [](DocListQuery& q) { q.keyword = "甲"; }, {customer}},
        {"salesperson", [](DocListQuery& q) { q.keyword = "李"; }, {underscore}},
        {"doc_no", [](DocListQuery& q) { q.keyword = "0307-0001"; }, {underscore}},
        {"case-blind latin", [](DocListQuery& q) { q.keyword = "AXB"; }, {axb}},
        {"from and to", [](DocListQuery& q) { q.date_from = "2025-03-05"; q.date_to = "2025-03-07"; },
         {customer, underscore, five_hundred}},
        {"to only", [](DocListQuery& q) { q.date_to = "2025-03-05"; }, {five_hundred, percent}},
        {"from only", [](DocListQuery& q) { q.date_from = "2025-03-08"; }, {backslash, axb}},
        {"reversed", [](DocListQuery& q) { q.status = "reversed"; }, {axb}},
        {"approved", [](DocListQuery& q) { q.status = "approved"; }, {underscore}},
        {"draft", [](DocListQuery& q) { q.status = "draft"; }, {customer, backslash, five_hundred, percent}},
        {"all", [](DocListQuery& q) { q.status = "all"; }, {customer, backslash, axb, underscore, five_hundred, percent}},
        {"amount range", [](DocListQuery& q) { q.amount_min = 200; q.amount_max = 300; }, {underscore, five_hundred}},
        {"zero amounts", [](DocListQuery& q) { q.amount_min = 0; q.amount_max = 0; },
         {customer, backslash, axb, underscore, five_hundred, percent}},
        {"combined",
         [](DocListQuery& q) {
             // The conditions must all hold at once. With no upper amount set, the 600 cents of
             // `customer` only have to reach 150.
             q.keyword = "公司";
             q.status = "draft";
             q.amount_min = 150;
             q.date_to = "2025-03-07";
         },
         {customer}},
        // Pages cut across statuses and across what a filter leaves.
        {"second page of all", [](DocListQuery& q) { q.page = 2; q.page_size = 2; }, {axb, underscore}, 6},
        {"second page of a keyword", [](DocListQuery& q) { q.keyword = "XSCK"; q.page = 2; q.page_size = 2; },
         {axb, underscore}, 6},
        {"beyond the last page", [](DocListQuery& q) { q.keyword = "XSCK"; q.page = 4; q.page_size = 2; }, {}, 6},
    };
    for (const Case& c : cases) {
        DocListQuery q = sales_query();
        c.set(q);
        EXPECT_EQ(ids_of(q), c.ids) << c.name;
        // The count covers every match, not the page. Six matches at two a page fill three pages,
        // so page 2 has the third and fourth newest, and page 4 is empty with a count of 6.
        EXPECT_EQ(engine.list_page(q).total_count, c.count < 0 ? static_cast<std::int64_t>(c.ids.size()) : c.count)
            << c.name;
    }
}

// More than a few thousand documents of one type, most of the table: the list then scans
// the table instead of the type index. Each page must equal what a plain query gives.
TEST_F(DocQueryTest, ALargeTypeIsCountedAndPagedLikeASmallOne) {
    // Rows go straight into the table, as 6000 engine saves are not needed to test reading. Every
    // 13th is a receipt, which leaves 5539 sales. Ids step by 7, so they have gaps. The draft test
    // comes first in the CASE: row 35, divisible by both 5 and 7, is a draft.
    sql_write(mdb.db(), R"sql(
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000)
        INSERT INTO doc_header (id, doc_no, doc_type, doc_date, warehouse_id, customer, status, total_qty,
                                total_amount_cents, created_at, remark)
        SELECT 500000 + i * 7, 'N' || i, CASE WHEN i % 13 = 0 THEN 'PUR_IN' ELSE 'SAL_OUT' END,
               date('2024-01-01', '+' || (i / 50) || ' days'), 1, '客户' || (i % 10),
               CASE WHEN i % 5 = 0 THEN 'DRAFT' WHEN i % 7 = 0 THEN 'VOIDED' ELSE 'APPROVED' END,
               10000, i, '2024-01-01 08:00:00', CASE WHEN i % 31 = 0 THEN 'vip ' || i ELSE '' END
        FROM n;)sql");
    // Each filter is given twice, for the engine and as SQL. The "VIP" keyword can be checked
    // against the remark alone because the generated numbers and customer names contain no such
    // text.
    struct Case {
        const char* name;
        std::function<void(DocListQuery&)> set;
        const char* where;  // the same filter in plain SQL
    } cases[] = {
        {"everything", [](DocListQuery&) {}, ""},
        {"page 40", [](DocListQuery& q) { q.page = 40; }, ""},
        {"beyond the end", [](DocListQuery& q) { q.page = 400; }, ""},
        {"drafts, page 3", [](DocListQuery& q) { q.status = "draft"; q.page = 3; }, "AND status = 'DRAFT'"},
        {"keyword", [](DocListQuery& q) { q.keyword = "VIP"; }, "AND remark LIKE '%vip%'"},
        {"keyword, page 2", [](DocListQuery& q) { q.keyword = "VIP"; q.page = 2; }, "AND remark LIKE '%vip%'"},
        {"amounts", [](DocListQuery& q) { q.amount_min = 100; q.amount_max = 2000; q.page_size = 100; q.page = 5; },
         "AND total_amount_cents BETWEEN 100 AND 2000"},
        {"dates", [](DocListQuery& q) { q.date_from = "2024-02-01"; q.date_to = "2024-02-10"; },
         "AND doc_date BETWEEN '2024-02-01' AND '2024-02-10'"},
    };
    for (const Case& c : cases) {
        DocListQuery q = sales_query();
        c.set(q);
        const DocListPage page = engine.list_page(q);
        // The clause begins and ends with a space, so it can be joined to the statements before
        // and after it.
        const std::string where = std::string(" WHERE doc_type = 'SAL_OUT' ") + c.where;
        EXPECT_EQ(page.total_count, scalar("SELECT COUNT(*) FROM doc_header" + where)) << c.name;
        EXPECT_EQ(page.total_amount_cents, scalar("SELECT COALESCE(SUM(total_amount_cents), 0) FROM doc_header" + where))
            << c.name;
        // The offset is computed from the page and size the engine reports: page 5 at 100 a page
        // skips 400 rows. Ordering by id alone is unambiguous because ids are unique.
        std::vector<std::string> expected = rows("SELECT id FROM doc_header" + where + " ORDER BY id DESC LIMIT " +
                                                 std::to_string(page.page_size) + " OFFSET " +
                                                 std::to_string((page.page - 1) * page.page_size));
        std::vector<std::string> got;
        // `rows` returns text, so the ids are converted before comparing.
        for (const DocSummary& s : page.rows) got.push_back(std::to_string(s.id));
        EXPECT_EQ(got, expected) << c.name;
    }
    // The unpaged list must pick the newest as well: row 6000 is not divisible by 13, so it is a
    // sale and has the highest id, 542000.
    EXPECT_EQ(engine.list("SAL_OUT", 3).front().id, scalar("SELECT MAX(id) FROM doc_header WHERE doc_type = 'SAL_OUT'"));
}

TEST_F(DocQueryTest, UnknownTypeOrStatusWordIsRefused) {
    DocListQuery q = sales_query();
    // The filter has its own words: voided documents are asked for as "reversed", and the
    // lower-case form of the stored status is refused.
    q.status = "voided";
    EXPECT_EQ(app_error_of([&] { engine.list_page(q); }), "INVALID_INPUT 未知单据状态筛选: voided");
    // The status is cleared first, so the type is the only thing left to refuse.
    q.status = "";
    q.doc_type = "sal_out";
    EXPECT_EQ(app_error_of([&] { engine.list_page(q); }), "UNKNOWN_DOC_TYPE 未知单据类型: sal_out");
}

}  // namespace
}  // namespace vantri::test
