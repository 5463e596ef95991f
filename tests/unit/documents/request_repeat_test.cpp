// A save or an order conversion sent again under its request id, on a real database: the
// same submission (its first answer lost) gets the first document as it is now and writes
// nothing; another submission under the id is refused and writes nothing.
#include "approval_fixture.h"

namespace vantri::test {
namespace {

class RequestRepeat : public ApprovalTest {
protected:
    // "DUPLICATE_REQUEST …" as the refusal of other content under the id of `doc_no` reads.
    static std::string other_content(const std::string& doc_no) {
        return "DUPLICATE_REQUEST 该请求已保存为 " + doc_no + "，内容不同：本次提交未保存。请核对该记录，如需另行保存请重新提交";
    }
    static std::string seen(const DocumentEngine::Created& c) {
        return c.doc_no + " " + c.status + " v" + std::to_string(c.version) + (c.repeated ? " repeated" : "");
    }
};

TEST_F(RequestRepeat, AnApprovedSaveSentAgainAnswersItsDocumentAsItIsNowAndOtherContentIsRefused) {
    stock_a(10, 1000);
    DocInput in = sale(3, 100);
    in.request_id = "r-1";
    const auto first = approved(in);
    EXPECT_EQ(seen(first), "XSCK20250307-0001 APPROVED v1");
    const std::string before = written();

    EXPECT_EQ(seen(approved(in)), "XSCK20250307-0001 APPROVED v1 repeated");
    EXPECT_EQ(written(), before);

    // What the user changed after the lost answer is another submission, whatever kind of save.
    DocInput five = in;
    five.lines[0].qty = 5 * kUnit;
    DocInput other_price = in;
    other_price.lines[0].price_cents = 101;
    DocInput other_remark = in;
    other_remark.remark = "补";
    for (const DocInput* changed : {&five, &other_price, &other_remark}) {
        EXPECT_EQ(app_error_of([&] { approved(*changed); }), other_content(first.doc_no));
    }
    EXPECT_EQ(app_error_of([&] { engine.save_draft(in); }), other_content(first.doc_no));
    EXPECT_EQ(written(), before);

    // Reversed by another user before the repeat arrives: the answer says so.
    engine.reverse(first.id, 1);
    EXPECT_EQ(seen(approved(in)), "XSCK20250307-0001 VOIDED v2 repeated");
    EXPECT_EQ(balance(1, 1), "100000/1000");
}

TEST_F(RequestRepeat, ADraftSaveSentAgainAnswersTheDraftOrWhatItBecameAndAnApprovalUnderItsIdIsRefused) {
    stock_a(10, 1000);
    DocInput in = sale(3, 100);
    in.request_id = "r-draft";
    const auto draft = engine.save_draft(in);
    EXPECT_EQ(seen(draft), "XSCK20250307-0001 DRAFT v0");
    const std::string before = written();
    EXPECT_EQ(seen(engine.save_draft(in)), "XSCK20250307-0001 DRAFT v0 repeated");
    EXPECT_EQ(app_error_of([&] { approved(in); }), other_content(draft.doc_no));
    EXPECT_EQ(written(), before);

    engine.approve(draft.id, false, 0);
    EXPECT_EQ(seen(engine.save_draft(in)), "XSCK20250307-0001 APPROVED v1 repeated");
}

TEST_F(RequestRepeat, ADocumentStoredBeforeRequestDigestsWereKeptAnswersAsBefore) {
    stock_a(10, 1000);
    DocInput in = sale(3, 100);
    in.request_id = "r-old";
    const auto first = approved(in);
    DocInput old_draft = sale(1, 100);
    old_draft.request_id = "r-old-draft";
    const auto draft = engine.save_draft(old_draft);
    sql_write(mdb.db(), "UPDATE doc_header SET request_digest = '';");
    const std::string before = written();

    in.lines[0].qty = 5 * kUnit;
    EXPECT_EQ(seen(approved(in)), "XSCK20250307-0001 APPROVED v1 repeated");
    EXPECT_EQ(app_error_of([&] { approved(old_draft); }),
              "DUPLICATE_REQUEST 该请求已存为草稿：" + draft.doc_no + "，请打开草稿审核");
    EXPECT_EQ(written(), before);
    EXPECT_EQ(first.doc_no, "XSCK20250307-0001");
}

TEST_F(RequestRepeat, AConversionSentAgainConvertsOnceAndAnswersTheOrderAsItIsNow) {
    stock_a(20, 2000);
    DocInput order_in = one_line("SAL_ORDER", 10, 200);
    order_in.partner_id = seed.customer;
    const auto order = approved(order_in);
    const auto other_order = approved(order_in);
    const std::int64_t line_id = scalar("SELECT id FROM doc_line WHERE doc_id = " + std::to_string(order.id));
    OrderConvertInput ask;
    ask.doc_date = "2025-03-07";
    ask.lines.push_back({line_id, 4 * kUnit, -1});
    ask.request_id = "c-1";
    auto seen_conversion = [](const vantri::OrderConversion& c) {
        return c.out_doc_no + " " + c.out_status + " " + c.order_status + (c.repeated ? " repeated" : "");
    };

    const auto first = engine.convert_order(order.id, ask);
    EXPECT_EQ(seen_conversion(first), "XSCK20250307-0001 APPROVED CONFIRMED");
    const std::string before = written();
    EXPECT_EQ(seen_conversion(engine.convert_order(order.id, ask)), "XSCK20250307-0001 APPROVED CONFIRMED repeated");
    EXPECT_EQ(written(), before);
    EXPECT_EQ(text("SELECT converted_qty FROM doc_line WHERE id = " + std::to_string(line_id)), "40000");

    // Another quantity, another warehouse or another order under the id converts nothing.
    OrderConvertInput more = ask;
    more.lines[0].qty = 5 * kUnit;
    OrderConvertInput elsewhere = ask;
    elsewhere.warehouse_id = 2;
    for (const OrderConvertInput* changed : {&more, &elsewhere}) {
        EXPECT_EQ(app_error_of([&] { engine.convert_order(order.id, *changed); }), other_content(first.out_doc_no));
    }
    EXPECT_EQ(app_error_of([&] { engine.convert_order(other_order.id, ask); }), other_content(first.out_doc_no));
    // A document save that reuses a conversion's id is another submission too.
    DocInput save = sale(1, 100);
    save.request_id = "c-1";
    EXPECT_EQ(app_error_of([&] { approved(save); }), other_content(first.out_doc_no));

    EXPECT_EQ(written(), before);

    // The rest converted since, then the first issue reversed: the repeat tells both.
    OrderConvertInput rest = ask;
    rest.lines[0].qty = 6 * kUnit;
    rest.request_id.clear();
    engine.convert_order(order.id, rest);
    EXPECT_EQ(seen_conversion(engine.convert_order(order.id, ask)), "XSCK20250307-0001 APPROVED CONVERTED repeated");
    engine.reverse(first.out_doc_id, 0);
    EXPECT_EQ(seen_conversion(engine.convert_order(order.id, ask)), "XSCK20250307-0001 VOIDED CONFIRMED repeated");
    EXPECT_EQ(text("SELECT converted_qty FROM doc_line WHERE id = " + std::to_string(line_id)), "60000");
}

}  // namespace
}  // namespace vantri::test
