// What a document owes and what its stock is worth, however each price was typed: item A
// carries 13 %, a price typed with the 含税 box unticked has its tax added, a ticked one
// already holds it. The entry is the document's 价税合计, settles in full at that figure
// and counts at it in the credit check; stock is valued with tax under the INCLUSIVE basis
// and without it under NET; a conversion types its lines as the order did.
#include "approval_fixture.h"

#include "documents/doc_types.h"
#include "documents/settlement_service.h"

namespace vantri::test {
namespace {

class AmountsWithTax : public ApprovalTest {
protected:
    // One line of `units` of A at `price`, typed with or without tax.
    static DocInput typed(const std::string& type, std::int64_t units, std::int64_t price, bool includes_tax) {
        DocInput in = one_line(type, units, price);
        in.lines[0].price_includes_tax = includes_tax;
        return in;
    }
    DocInput with_partner(DocInput in) const {
        in.partner_id = find_doc_type(in.doc_type)->partner_kind == kPartnerCustomer ? seed.customer : seed.supplier;
        return in;
    }
    // "direction|amount" of the document's entry; "<no row>" without one.
    std::string owed(std::int64_t doc_id) {
        return text("SELECT direction || '|' || amount_cents FROM ar_ap_entry WHERE doc_id = " + std::to_string(doc_id));
    }
    std::int64_t entry_id(std::int64_t doc_id) const {
        return scalar("SELECT id FROM ar_ap_entry WHERE doc_id = " + std::to_string(doc_id));
    }
};

TEST_F(AmountsWithTax, ThePartnerOwesTheLinesWithTaxAndStockIsWorthThemOnTheBasisFooting) {
    struct Case {
        const char* what;
        const char* basis;
        const char* type;
        std::int64_t units;
        std::int64_t price;
        bool includes_tax;
        const char* owed;   // "direction|amount"; "<no row>" for none
        const char* moved;  // the document's ledger row "biz_type|warehouse|qty|amount"
    };
    const Case cases[] = {
        {"a sale typed without tax", "INCLUSIVE", "SAL_OUT", 4, 2000, false, "1|9040", "SAL_OUT|1|-40000|-4000"},
        {"the same sale typed with tax", "INCLUSIVE", "SAL_OUT", 4, 2260, true, "1|9040", "SAL_OUT|1|-40000|-4000"},
        {"a sales return typed without tax", "INCLUSIVE", "SAL_RET", 1, 2000, false, "1|-2260", "SAL_RET|1|10000|1000"},
        {"a receipt typed without tax", "INCLUSIVE", "PUR_IN", 10, 1000, false, "-1|11300", "PUR_IN|1|100000|11300"},
        {"the same receipt typed with tax", "INCLUSIVE", "PUR_IN", 10, 1130, true, "-1|11300", "PUR_IN|1|100000|11300"},
        {"a receipt typed without tax, net basis", "NET", "PUR_IN", 10, 1000, false, "-1|11300", "PUR_IN|1|100000|10000"},
        {"the same receipt typed with tax, net basis", "NET", "PUR_IN", 10, 1130, true, "-1|11300",
         "PUR_IN|1|100000|10000"},
        {"a purchase return typed without tax", "INCLUSIVE", "PUR_RET", 10, 1000, false, "-1|-11300",
         "PUR_RET|1|-100000|-11300"},
        {"an other receipt typed without tax", "INCLUSIVE", "OTH_IN", 1, 1000, false, "<no row>", "OTH_IN|1|10000|1130"},
    };
    stock_a(100, 100000);
    for (const Case& c : cases) {
        set("cost_basis", c.basis);
        DocInput in = typed(c.type, c.units, c.price, c.includes_tax);
        if (find_doc_type(c.type)->ar_ap_direction != 0) in = with_partner(in);
        const auto doc = approved(in);
        EXPECT_EQ(owed(doc.id), c.owed) << c.what;
        EXPECT_EQ(ledger_of(doc.id), std::vector<std::string>{c.moved}) << c.what;
        if (find_doc_type(c.type)->ar_ap_direction != 0) {
            // The figure owed is the one the document itself shows as 价税合计.
            EXPECT_EQ(scalar("SELECT ABS(amount_cents) FROM ar_ap_entry WHERE doc_id = " + std::to_string(doc.id)),
                      engine.detail(doc.id).total_with_tax_cents)
                << c.what;
        }
    }
}

TEST_F(AmountsWithTax, WhatTheDocumentShowsSettlesItInFull) {
    stock_a(10, 10000);
    const auto sale = approved(with_partner(typed("SAL_OUT", 4, 2000, false)));
    const auto receipt = approved(with_partner(typed("PUR_IN", 10, 1000, false)));
    SettlementService settlements{mdb.db()};
    for (const auto& [doc_id, direction, amount] :
         {std::tuple{sale.id, 1, std::int64_t{9040}}, std::tuple{receipt.id, -1, std::int64_t{11300}}}) {
        SettlementCreateInput in;
        in.direction = direction;
        in.amount_cents = amount;
        in.account_id = 1;
        in.method = "CASH";
        in.settled_on = "2025-03-07";
        in.allocations.push_back({entry_id(doc_id), amount});
        settlements.create(in);
        EXPECT_EQ(text("SELECT status || '|' || settled_cents || '|' || (amount_cents - settled_cents) FROM ar_ap_entry "
                       "WHERE doc_id = " + std::to_string(doc_id)),
                  "SETTLED|" + std::to_string(amount) + "|0")
            << direction;
    }
}

TEST_F(AmountsWithTax, TheCreditCheckCountsTheDocumentWithItsTax) {
    stock_a(3, 300);
    // The limit is 1000.00: 900.00 typed without tax comes to 1017.00.
    EXPECT_EQ(app_error_of([&] { approved(with_partner(typed("SAL_OUT", 1, 90000, false))); }),
              "CREDIT_LIMIT_WARNING 超出客户信用额度：客户 甲公司 信用额度 1000.00，已占用 0.00，本次 1017.00，超出 17.00");
    const auto sale = approved(with_partner(typed("SAL_OUT", 1, 100000, true)));
    EXPECT_EQ(owed(sale.id), "1|100000");
}

TEST_F(AmountsWithTax, AConversionTypesItsLinesAsTheOrderDid) {
    struct Case {
        const char* what;
        const char* order_type;
        std::int64_t units;
        std::int64_t price;
        std::int64_t rate;  // -1: the item's
        bool includes_tax;
        const char* line;   // the new line's "tax_rate_bp|price_includes_tax|net|tax"
        const char* owed;   // its entry "direction|amount"
        const char* moved;  // its ledger row
    };
    const Case cases[] = {
        {"a sales order typed with tax", "SAL_ORDER", 4, 2260, -1, true, "1300|1|8000|1040", "1|9040",
         "SAL_OUT|1|-40000|-4000"},
        {"a purchase order typed with tax", "PUR_ORDER", 10, 1130, -1, true, "1300|1|10000|1300", "-1|11300",
         "PUR_IN|1|100000|11300"},
        {"a purchase order typed without tax at its own rate", "PUR_ORDER", 10, 1000, 600, false, "600|0|10000|600",
         "-1|10600", "PUR_IN|1|100000|10600"},
    };
    stock_a(100, 100000);
    for (const Case& c : cases) {
        DocInput order = with_partner(typed(c.order_type, c.units, c.price, c.includes_tax));
        order.lines[0].tax_rate_bp = c.rate;
        const auto confirmed = approved(order);
        OrderConvertInput ask;
        ask.doc_date = "2025-03-07";
        ask.lines.push_back({scalar("SELECT id FROM doc_line WHERE doc_id = " + std::to_string(confirmed.id)),
                             c.units * kUnit, -1});
        const std::int64_t out = engine.convert_order(confirmed.id, ask).out_doc_id;
        EXPECT_EQ(text("SELECT tax_rate_bp || '|' || price_includes_tax || '|' || net_cents || '|' || tax_cents FROM "
                       "doc_line WHERE doc_id = " + std::to_string(out)),
                  c.line)
            << c.what;
        EXPECT_EQ(owed(out), c.owed) << c.what;
        EXPECT_EQ(ledger_of(out), std::vector<std::string>{c.moved}) << c.what;
    }
}

}  // namespace
}  // namespace vantri::test
