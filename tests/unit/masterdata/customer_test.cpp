// Customers' credit limits held by their partners, through merges, the customer rows'
// derived copy and its repair at start.
#include <gtest/gtest.h>

#include "masterdata/customer_service.h"
#include "master_db.h"

namespace vantri::test {
namespace {

class CustomerTest : public MasterDbTest {
protected:
    gen::CustomerRow customer(const std::string& code, std::int64_t limit) {
        gen::CustomerRow row;
        row.code = code;
        row.name = "客户" + code;
        row.credit_limit_cents = limit;
        return row;
    }

    std::int64_t partner_limit(std::int64_t id) const {
        return scalar("SELECT credit_limit_cents FROM partner WHERE id = " + std::to_string(id) + ";");
    }
    std::int64_t customer_limit(std::int64_t id) const {
        return scalar("SELECT credit_limit_cents FROM customer WHERE id = " + std::to_string(id) + ";");
    }

    // A manual partner row that is a customer, and a customer row of the same id.
    void plant_customer(std::int64_t id, const std::string& code, std::int64_t customer_limit,
                        std::int64_t partner_limit, bool with_partner = true) {
        const std::string ids = std::to_string(id);
        exec("INSERT INTO customer (id, code, name, credit_limit_cents, created_at, updated_at) VALUES (" + ids +
             ", '" + code + "', '" + code + "', " + std::to_string(customer_limit) + ", 'now', 'now');");
        if (with_partner) {
            exec("INSERT INTO partner (id, code, name, is_customer, credit_limit_cents, created_at, updated_at) VALUES (" +
                 ids + ", 'P" + code + "', '" + code + "', 1, " + std::to_string(partner_limit) + ", 'now', 'now');");
        }
    }

    void merge(std::int64_t source, std::int64_t target) {
        exec("UPDATE partner SET merged_into = " + std::to_string(target) + " WHERE id = " + std::to_string(source) + ";");
    }

    CustomerService service_{db_};
};

TEST_F(CustomerTest, CreateMakesThePartnerWithTheSameIdAndLimit) {
    for (const std::int64_t limit : {0, 500000}) {
        std::string code = "K";  // built by appending: g++ 12 warns (-Wrestrict) about "K" + text
        code += std::to_string(limit);
        const gen::CustomerRow stored = service_.create(customer(code, limit));
        EXPECT_EQ(stored.credit_limit_cents, limit);
        EXPECT_EQ(partner_limit(stored.id), limit);
        EXPECT_EQ(customer_limit(stored.id), limit);
        EXPECT_EQ(text("SELECT is_customer || is_supplier || ' ' || origin || ' ' || code FROM partner WHERE id = " +
                       std::to_string(stored.id) + ";"),
                  "10 AUTO_ARCHIVE K" + std::to_string(limit));
        EXPECT_EQ(last_audit(), "create customer " + std::to_string(stored.id) + " K" + std::to_string(limit) + " system");
    }
}

TEST_F(CustomerTest, ThePartnerCodeAvoidsCodesInUse) {
    exec("INSERT INTO partner (id, code, name, is_supplier, created_at, updated_at) VALUES (1, 'KH0001', 'x', 1, 'now', 'now');");
    const std::int64_t first = service_.create(customer("KH0001", 0)).id;
    EXPECT_EQ(text("SELECT code FROM partner WHERE id = " + std::to_string(first) + ";"),
              "KH0001-C" + std::to_string(first));
}

TEST_F(CustomerTest, AMergedPartnersLimitIsTheFinalPartners) {
    plant_customer(10, "A", 1000, 1000);
    plant_customer(20, "B", 7000, 7000);
    merge(10, 20);

    auto listed = service_.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].code, "A");
    EXPECT_EQ(listed[0].credit_limit_cents, 7000);

    gen::CustomerRow change = customer("A", 9900);
    service_.update(10, change);
    EXPECT_EQ(partner_limit(20), 9900);
    EXPECT_EQ(customer_limit(20), 9900);
    // A's own limit, its limit again once the merge is undone, stays in both places.
    EXPECT_EQ(partner_limit(10), 1000);
    EXPECT_EQ(customer_limit(10), 1000);
    EXPECT_EQ(last_audit(), "update customer 10 A system");

    listed = service_.list();
    EXPECT_EQ(listed[0].credit_limit_cents, 9900);
    EXPECT_EQ(listed[1].credit_limit_cents, 9900);
}

TEST_F(CustomerTest, ACustomerWithoutPartnerIsListedWithItsOwnLimit) {
    plant_customer(30, "C", 4200, 0, false);
    const auto listed = service_.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].credit_limit_cents, 4200);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM partner;"), 0);
}

TEST_F(CustomerTest, RemoveLeavesThePartnerAlone) {
    const std::int64_t id = service_.create(customer("D", 300)).id;
    service_.remove(id);
    EXPECT_TRUE(service_.list().empty());
    EXPECT_EQ(partner_limit(id), 300);
    EXPECT_EQ(scalar("SELECT is_customer FROM partner WHERE id = " + std::to_string(id) + ";"), 1);
    EXPECT_EQ(last_audit(), "delete customer " + std::to_string(id) + " D system");
}

TEST_F(CustomerTest, AFailedWriteLeavesNoCustomerPartnerOrAudit) {
    // A partner that holds the id but is no customer makes the partner insert fail.
    exec("INSERT INTO customer (id, code, name, created_at, updated_at) VALUES (40, 'E', 'E', 'now', 'now');");
    exec("INSERT INTO partner (id, code, name, is_supplier, created_at, updated_at) VALUES (40, 'PE', 'E', 1, 'now', 'now');");
    const std::string error = app_error_of([&] { service_.update(40, customer("E", 500)); });
    EXPECT_EQ(error.rfind("DB_STEP ", 0), 0u) << error;
    EXPECT_EQ(customer_limit(40), 0);
    EXPECT_EQ(partner_limit(40), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), 0);

    EXPECT_EQ(app_error_of([&] { service_.create(customer("", 1)); }), "INVALID_INPUT 编码不能为空");
    EXPECT_EQ(app_error_of([&] { service_.create(customer("E", 1)); }), "DUPLICATE_CODE 编码已存在: E");
    EXPECT_EQ(app_error_of([&] { service_.update(41, customer("F", 1)); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM partner;"), 1);
}

TEST_F(CustomerTest, SetCreditLimitRefusesWhatHasNoCustomer) {
    db_.write([&](sqlite3* conn) {
        EXPECT_EQ(app_error_of([&] { set_customer_credit_limit(conn, 0, 5); }), "INVALID_INPUT 客户不能为空");
        EXPECT_EQ(app_error_of([&] { set_customer_credit_limit(conn, 777, 5); }),
                  "NOT_FOUND 客户不存在，无法写入信用额度");
    });
}

// Rows older versions left with two different limits. A live customer whose limit only its
// own column holds (its unmerged partner holding 0) keeps it: the partner takes it. A
// partner that a merge ever named is not filled, since the column of a merged-away member
// may hold the group's limit written through it, and a survivor's column may hold a limit
// set to 0 through a member since. Then every customer row copies its partner's limit.
TEST_F(CustomerTest, RepairFillsAPartnerOnlyFromALimitNoMergeCouldHaveWrittenAndNeverClearsOne) {
    plant_customer(1, "R1", 5000, 0);
    plant_customer(2, "R2", 5000, 3000);
    plant_customer(3, "R3", 5000, 0);  // merged into R2
    plant_customer(4, "R4", 5000, 0);  // deleted
    plant_customer(5, "R5", 0, 0);
    plant_customer(6, "R6", 800, 0, false);  // no partner: its own column is its limit
    plant_customer(7, "R7", 5000, 0);        // merged into R8 once, the merge undone
    plant_customer(8, "R8", 6000, 0);        // the survivor of that merge
    merge(3, 2);
    exec("UPDATE customer SET is_deleted = 1 WHERE id = 4;");
    exec("INSERT INTO partner_merge_log (id, target_partner_id, source_ids, actor, created_at, can_undo, undone_at) "
         "VALUES (1, 8, '17,7', 'admin', 'now', 0, 'now');");
    const auto in_effect = [&] {
        std::vector<std::int64_t> limits;
        for (const gen::CustomerRow& row : service_.list()) limits.push_back(row.credit_limit_cents);
        return limits;
    };
    EXPECT_EQ(in_effect(), (std::vector<std::int64_t>{0, 3000, 3000, 0, 800, 0, 0}));

    CreditLimitRepair repair;
    db_.write([&](sqlite3* conn) { repair = repair_credit_limit_mirror(conn); });
    EXPECT_EQ(repair.repaired, 6);
    EXPECT_EQ(in_effect(), (std::vector<std::int64_t>{5000, 3000, 3000, 0, 800, 0, 0}));
    for (const std::int64_t id : {1, 2, 3, 4, 5, 7, 8}) EXPECT_EQ(customer_limit(id), partner_limit(id)) << id;
    EXPECT_EQ(partner_limit(1), 5000);
    EXPECT_EQ(partner_limit(3), 0);
    EXPECT_EQ(partner_limit(4), 0);
    EXPECT_EQ(customer_limit(6), 800);

    // Every column set to 0 is named, with what it held, in the answer and in the audit.
    std::vector<std::string> cleared;
    for (const ClearedCreditLimit& c : repair.cleared) {
        cleared.push_back(std::to_string(c.customer_id) + " " + c.code + " " + c.name + " " + std::to_string(c.cents));
    }
    EXPECT_EQ(cleared, (std::vector<std::string>{"3 R3 R3 5000", "4 R4 R4 5000", "7 R7 R7 5000", "8 R8 R8 6000"}));
    EXPECT_EQ(sql_rows(db_, "SELECT entity || ' ' || entity_id || ' ' || entity_no || ' ' || detail FROM audit_log "
                   "WHERE action = 'repair' ORDER BY id;"),
              (std::vector<std::string>{
                  "customer 3 R3 信用额度镜像修补：客户行中的信用额度 50.00 与其单位（额度 0）不一致，已改为 0",
                  "customer 4 R4 信用额度镜像修补：客户行中的信用额度 50.00 与其单位（额度 0）不一致，已改为 0",
                  "customer 7 R7 信用额度镜像修补：客户行中的信用额度 50.00 与其单位（额度 0）不一致，已改为 0",
                  "customer 8 R8 信用额度镜像修补：客户行中的信用额度 60.00 与其单位（额度 0）不一致，已改为 0"}));

    db_.write([&](sqlite3* conn) { repair = repair_credit_limit_mirror(conn); });
    EXPECT_EQ(repair.repaired, 0);
    EXPECT_TRUE(repair.cleared.empty());
}

}  // namespace
}  // namespace vantri::test
