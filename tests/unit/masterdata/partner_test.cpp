// Partner identity and partner keys: customers and suppliers resolved to partners,
// partners created on first use, merge links followed (also when they form a cycle),
// and the key forms normalised and grouped into families.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "masterdata/partner_identity.h"
#include "masterdata/partner_key.h"
#include "master_db.h"

namespace vantri::test {
namespace {

// Plants partner, customer, supplier and map rows with plain SQL, then runs the key and identity
// functions on the writer connection and compares the ids, keys and rows that result. A customer
// and its partner share one id, while a supplier reaches its partner through partner_legacy_map.
// From there the merged_into links lead on to the final partner, whose id goes into the P: key.
// GoogleTest builds a new fixture for each test, so ids and codes can repeat between tests but not
// within one.
class PartnerTest : public MasterDbTest {
protected:
    // The flag makes the row either a customer or a supplier, never both. A merged_into of 0 marks
    // a partner that is not merged, and an empty code becomes P plus the id, for example P7, so
    // that rows planted without a code stay distinct.
    void partner(std::int64_t id, bool customer, std::int64_t merged_into = 0, const std::string& code = "") {
        const std::string ids = std::to_string(id);
        exec("INSERT INTO partner (id, code, name, is_customer, is_supplier, merged_into, created_at, updated_at) VALUES (" +
             ids + ", '" + (code.empty() ? "P" + ids : code) + "', 'n" + ids + "', " + (customer ? "1, 0" : "0, 1") +
             ", " + std::to_string(merged_into) + ", 'now', 'now');");
    }
    // The creator, the editor and the two timestamps all differ, so a test that reads the partner
    // made from this row can tell which column each value was copied from.
    void customer(std::int64_t id, const std::string& code) {
        exec("INSERT INTO customer (id, code, name, contact, credit_limit_cents, created_at, created_by, updated_at, updated_by) "
             "VALUES (" + std::to_string(id) + ", '" + code + "', '客户', '赵六', 1200, '2024-01-02 03:04:05', 'alice', "
             "'2024-02-03 04:05:06', 'bob');");
    }
    void supplier(std::int64_t id, const std::string& code) {
        exec("INSERT INTO supplier (id, code, name, phone, created_at, updated_at) VALUES (" + std::to_string(id) + ", '" +
             code + "', '供货商', '555', 'now', 'now');");
    }
    // Neither id is looked up first, so a test can also plant a map row that points to a partner
    // that does not exist.
    void map_supplier(std::int64_t supplier_id, std::int64_t partner_id) {
        exec("INSERT INTO partner_legacy_map (side, legacy_id, partner_id, created_at) VALUES ('supplier', " +
             std::to_string(supplier_id) + ", " + std::to_string(partner_id) + ", 'now');");
    }

    // Runs the function inside a database write and hands its result out through a captured
    // variable. An exception from the function has to reach the caller, because the overflow test
    // expects std::out_of_range through this helper.
    template <class Fn>
    auto on_writer(Fn fn) {
        // The call inside decltype is never evaluated, so the null connection only serves to find
        // the return type. That type must be default-constructible and assignable, which rules out
        // functions returning void.
        decltype(fn(static_cast<sqlite3*>(nullptr))) result{};
        db_.write([&](sqlite3* conn) { result = fn(conn); });
        return result;
    }
};

// The chain 3 to 2 to 1 makes both P:3 and C:3 come out as P:1, and S:900 goes through its map row
// to P:50. C:7 stays as it is because partner 7 is a supplier only. Keys with no partner behind
// them, an unknown prefix or a malformed number also come back unchanged.
TEST_F(PartnerTest, KeysAreNormalisedToTheFinalPartner) {
    partner(7, false);
    partner(3, true, 2);
    partner(2, true, 1);
    partner(1, true);
    partner(50, false);
    supplier(900, "GYS");
    map_supplier(900, 50);
    customer(60, "KH60");  // a customer without partner row

    struct Case {
        const char* key;
        const char* canonical;
    };
    const Case cases[] = {
        {"P:0007", "P:7"}, {"P:7", "P:7"},     {"P:3", "P:1"},   {"C:3", "P:1"},   {"S:900", "P:50"},
        {"C:7", "C:7"},    {"P:99", "P:99"},   {"S:901", "S:901"}, {"C:60", "C:60"}, {"T:x", "T:x"},
        {"X:1", "X:1"},    {"P:", "P:"},       {"P:12a", "P:12a"}, {"", ""},        {"P:-1", "P:-1"},
        {"p:7", "p:7"},    {"T:（未指定）", "T:（未指定）"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(on_writer([&](sqlite3* conn) { return canonical_partner_key(conn, c.key); }), c.canonical) << c.key;
    }
    // This key has digits only, so it counts as a number, but it does not fit in 64 bits. The
    // conversion error reaches the caller instead of the key being returned unchanged.
    EXPECT_THROW(on_writer([&](sqlite3* conn) { return canonical_partner_key(conn, "P:99999999999999999999"); }),
                 std::out_of_range);
}

TEST_F(PartnerTest, AFamilyHoldsEveryKeyOfTheFinalPartner) {
    partner(1, true);
    partner(2, true, 1);
    partner(3, false, 2);
    partner(4, true, 1);
    supplier(901, "G1");
    supplier(902, "G2");
    // The map rows are planted in descending supplier order, so the expected S:901 before S:902
    // shows that the family does not depend on insertion order.
    map_supplier(902, 3);
    map_supplier(901, 3);

    // Partners come level by level from the final one: 1, then 2 and 4 which merged into it, then
    // 3 which merged into 2. C: keys follow in the same order but skip 3, which is no customer,
    // and the S: keys of the mapped suppliers come last.
    const std::vector<std::string> expected{"P:1", "P:2", "P:4", "P:3", "C:1", "C:2", "C:4", "S:901", "S:902"};
    for (const char* key : {"P:3", "C:2", "S:901", "P:0001"}) {
        EXPECT_EQ(on_writer([&](sqlite3* conn) { return partner_key_family(conn, key); }), expected) << key;
    }
    customer(70, "K70");
    // Without a partner the family is just the key itself. C:70 belongs here too, since its
    // customer row exists but no partner has been created for it.
    for (const char* key : {"T:张三", "C:70", "P:99", "P:7x"}) {
        EXPECT_EQ(on_writer([&](sqlite3* conn) { return partner_key_family(conn, key); }), std::vector<std::string>{key});
    }
}

TEST_F(PartnerTest, MergeCyclesTerminate) {
    partner(1, true, 2);
    partner(2, true, 3);
    partner(3, true, 1);
    partner(4, true, 4);  // merged into itself
    // The search runs against the links: 3 is merged into 1, 2 into 3, and 1 into 2. As 1 has been
    // seen already, the walk ends there with 1, 3, 2.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return merged_partner_ids(conn, 1); }), (std::vector<std::int64_t>{1, 3, 2}));
    // 32 hops from 1 around the three-cycle end at 3 (32 = 3 * 10 + 2).
    EXPECT_EQ(on_writer([](sqlite3* conn) { return final_partner_id(conn, 1); }), 3);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return final_partner_id(conn, 4); }), 4);
    const auto family = on_writer([](sqlite3* conn) { return partner_key_family(conn, "P:2"); });
    EXPECT_EQ(family.size(), 6u);  // three P: and three C: keys, each once
    // An id without a partner row is still returned as its own only member, and 0 is likewise its
    // own final partner.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return merged_partner_ids(conn, 99); }), std::vector<std::int64_t>{99});
    EXPECT_EQ(on_writer([](sqlite3* conn) { return final_partner_id(conn, 0); }), 0);
}

// Each partner is merged into the next, up to 40. From 1 the limit of 32 hops ends at 33, short of
// the real end, while from 9 only 31 hops are needed to reach 40.
TEST_F(PartnerTest, ALongChainStopsAfterThirtyTwoHops) {
    for (int id = 1; id <= 40; ++id) partner(id, true, id < 40 ? id + 1 : 0);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return final_partner_id(conn, 1); }), 33);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return final_partner_id(conn, 9); }), 40);
}

TEST_F(PartnerTest, ACustomersPartnerIsCreatedFromItsRowWithItsId) {
    customer(500, "KH0001");
    // Resolving only looks up and gives 0 when there is no partner. Ensuring creates one, so this
    // check has to come before the next line.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return resolve_partner_id(conn, kCustomerSide, 500); }), 0);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kCustomerSide, 500); }), 500);
    EXPECT_EQ(text("SELECT code || '|' || name || '|' || contact || '|' || credit_limit_cents || '|' || origin || '|' || "
                   "created_by || '|' || updated_at FROM partner WHERE id = 500;"),
              "KH0001|客户|赵六|1200|AUTO_ARCHIVE|alice|2024-02-03 04:05:06");
    // The partner takes over the customer's own id, so no map row is needed to find it again. A
    // second call returns the same partner, and an id without a customer row gives 0.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM partner_legacy_map;"), 0);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kCustomerSide, 500); }), 500);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kCustomerSide, 501); }), 0);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kCustomerSide, 0); }), 0);
}

// The suffix is built from the side and the legacy id, here -C9. Both KH1 and KH1-C9 are taken, so
// it is appended a second time and gives KH1-C9-C9.
TEST_F(PartnerTest, PartnerCodesGetTheSuffixAsOftenAsNeeded) {
    partner(1, false, 0, "KH1");
    partner(2, false, 0, "KH1-C9");
    customer(9, "KH1");
    on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kCustomerSide, 9); });
    EXPECT_EQ(text("SELECT code FROM partner WHERE id = 9;"), "KH1-C9-C9");

    EXPECT_EQ(on_writer([](sqlite3* conn) { return unique_partner_code(conn, "FREE", "-X"); }), "FREE");
    std::string code = "Z";
    for (int i = 0; i < 9; ++i) {
        partner(100 + i, false, 0, code);
        code += "-s";
    }
    // Z and eight suffixed forms are taken: the ninth form comes back unchecked.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return unique_partner_code(conn, "Z", "-s"); }), "Z-s-s-s-s-s-s-s-s-s");
}

TEST_F(PartnerTest, ASuppliersPartnerGetsTheNextIdAndAMapRow) {
    supplier(700, "GYS1");
    // With create off, a supplier that has no partner gets a key made from its name, and the
    // partner table stays empty.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return partner_key(conn, kSupplierSide, 700, "供货商", false); }), "T:供货商");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM partner;"), 0);

    EXPECT_EQ(on_writer([](sqlite3* conn) { return partner_key(conn, kSupplierSide, 700, "供货商", true); }), "P:1");
    EXPECT_EQ(text("SELECT legacy_code || '|' || partner_code || '|' || partner_id FROM partner_legacy_map WHERE legacy_id = 700;"),
              "GYS1|GYS1|1");
    EXPECT_EQ(text("SELECT is_customer || is_supplier || '|' || phone || '|' || origin FROM partner WHERE id = 1;"),
              "01|555|AUTO_ARCHIVE");

    // Partner 41 sets the highest id, so the next supplier's partner becomes 42, and it also holds
    // the code GYS2, which forces the suffix -S701. The repeated call finds 42 through the map row
    // and creates nothing.
    partner(41, true, 0, "GYS2");
    supplier(701, "GYS2");
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kSupplierSide, 701); }), 42);
    EXPECT_EQ(text("SELECT code FROM partner WHERE id = 42;"), "GYS2-S701");
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kSupplierSide, 701); }), 42);
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kSupplierSide, 702); }), 0);
}

TEST_F(PartnerTest, AMapRowWhosePartnerIsGoneDoesNotCount) {
    supplier(800, "G8");
    map_supplier(800, 12345);
    // Resolving also checks that the mapped partner exists, so a map row pointing to a missing one
    // gives 0, the same as no map row.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return resolve_partner_id(conn, kSupplierSide, 800); }), 0);
    // The stale map row wins the read-back: the new partner is dropped again.
    EXPECT_EQ(on_writer([](sqlite3* conn) { return ensure_partner_for_legacy(conn, kSupplierSide, 800); }), 12345);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM partner;"), 0);
}

TEST_F(PartnerTest, PartnerKeyForLedgerRows) {
    partner(5, true, 6);
    partner(6, true);
    customer(80, "K80");
    struct Case {
        int side;
        std::int64_t id;
        const char* name;
        bool create;
        const char* key;
    };
    // The cases share one database, so their order matters: customer 80 must be asked with create
    // off before the case that creates its partner. Ids of 0 or less and ids without a customer
    // row fall back to the name, which is kept with its spaces, and an empty name becomes the
    // fixed placeholder. Partner 5 is merged, so its key names partner 6.
    const Case cases[] = {
        {kCustomerSide, 0, "", false, "T:（未指定）"},
        {kCustomerSide, 0, "张三", true, "T:张三"},
        {kCustomerSide, -4, " 李四 ", true, "T: 李四 "},
        {kCustomerSide, 5, "x", false, "P:6"},
        {kCustomerSide, 80, "K80", false, "T:K80"},
        {kCustomerSide, 80, "K80", true, "P:80"},
        {kCustomerSide, 81, "无此客户", true, "T:无此客户"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(on_writer([&](sqlite3* conn) { return partner_key(conn, c.side, c.id, c.name, c.create); }), c.key)
            << c.id << " " << c.name;
    }
}

}  // namespace
}  // namespace vantri::test
