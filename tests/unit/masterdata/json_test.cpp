// The generated records' JSON readers and writers.
#include <gtest/gtest.h>

#include <string>

#include "core/app_error.h"
#include "masterdata/gen/master_tables.h"
#include "support/app_error_of.h"

using nlohmann::json;
using namespace vantri;

namespace {

// The text of the error a reader raises for the body, or "" when it reads.
template <class Reader>
std::string read_error(Reader reader, const std::string& body) {
    // Only the JSON library's type errors and AppError are turned into text. Any other exception,
    // such as a parse error from a malformed body, leaves the helper and fails the test that
    // passed the body.
    try {
        reader(json::parse(body));
    } catch (const json::type_error& e) {
        return e.what();
    } catch (const AppError& e) {
        // The AppError text is prefixed with its code, so a case can tell an INVALID_INPUT refusal
        // from a plain library type error, which comes back as the bare message.
        return e.code + " " + e.what();
    }
    return "";
}

}  // namespace

// A missing key is not an error: the reader falls back to the field's default. Not all defaults
// are zero or empty, since status starts true, an item starts on unit 1 with the text 件, and an
// account starts as CASH.
TEST(MasterJson, EmptyObjectGivesTheDefaults) {
    const gen::ItemRow item = gen::item_from_json(json::object());
    EXPECT_EQ(item.id, 0);
    EXPECT_EQ(item.code, "");
    EXPECT_EQ(item.barcode, "");
    EXPECT_EQ(item.unit, "件");
    EXPECT_EQ(item.unit_id, 1);
    EXPECT_EQ(item.category_id, 0);
    EXPECT_EQ(item.tax_rate_bp, 0);
    EXPECT_TRUE(item.status);

    const gen::FundAccountRow account = gen::fund_account_from_json(json::object());
    EXPECT_EQ(account.kind, "CASH");
    EXPECT_EQ(account.opening_cents, 0);
    EXPECT_EQ(account.sort_order, 0);
    EXPECT_TRUE(account.status);

    const gen::WarehouseRow warehouse = gen::warehouse_from_json(json::object());
    EXPECT_FALSE(warehouse.is_default);
    EXPECT_TRUE(warehouse.status);
}

// A body that is no object fails with error 306 before a field is read, while a wrong type under a
// known key gives 302. A null value counts as a wrong type and does not fall back to the default
// as a missing key does.
TEST(MasterJson, WrongTypesAreTheJsonLibrarysTypeErrors) {
    struct Case {
        const char* body;
        const char* error;
    };
    const Case cases[] = {
        {R"({"status":1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"status":"true"})", "[json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"credit_limit_cents":"5"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"phone":null})", "[json.exception.type_error.302] type must be string, but is null"},
        {R"([1,2])", "[json.exception.type_error.306] cannot use value() with array"},
        {R"("text")", "[json.exception.type_error.306] cannot use value() with string"},
        {R"(null)", "[json.exception.type_error.306] cannot use value() with null"},
        // The first failing key in field order wins: code comes before status.
        {R"({"status":0,"code":7})", "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(read_error(gen::customer_from_json, c.body), c.error) << c.body;
    }
}

// Fractions are cut towards zero, so -5.5 gives -5 where rounding down would give -6. 3000000000
// does not fit in 32 bits, and plus and minus 10^15 are the largest amounts a money field accepts.
TEST(MasterJson, IntegersAreTruncatedAndKeptToSixtyFourBits) {
    struct Case {
        const char* body;
        std::int64_t limit;
    };
    const Case cases[] = {
        {R"({"credit_limit_cents":12.9})", 12},
        {R"({"credit_limit_cents":-5.5})", -5},
        {R"({"credit_limit_cents":3000000000})", 3000000000},
        {R"({"credit_limit_cents":1000000000000000})", 1'000'000'000'000'000},
        {R"({"credit_limit_cents":-1000000000000000})", -1'000'000'000'000'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gen::customer_from_json(json::parse(c.body)).credit_limit_cents, c.limit) << c.body;
    }
    // user_id is no money field, so the 10^15 ceiling does not apply and both ends of the 64-bit
    // range must survive the reader and the writer unchanged.
    for (const std::int64_t id : {std::int64_t{5000000000}, INT64_MAX, INT64_MIN}) {
        const gen::EmployeeRow employee = gen::employee_from_json(json{{"user_id", id}});
        EXPECT_EQ(gen::employee_to_json(employee)["user_id"], id);
    }
}

TEST(MasterJson, AMoneyFieldBeyondTheCeilingIsRefusedByItsName) {
    // The first two bodies are one cent past the ceiling on either side. The other two still fit
    // in 64 bits, so it is the money check that refuses them and not the integer range check with
    // its different message.
    for (const char* body : {R"({"credit_limit_cents":1000000000000001})", R"({"credit_limit_cents":-1000000000000001})",
                             R"({"credit_limit_cents":9223372036854775807})", R"({"credit_limit_cents":1e17})"}) {
        EXPECT_EQ(test::app_error_of([&] { gen::customer_from_json(json::parse(body)); }), "INVALID_INPUT 金额超出范围")
            << body;
    }
    EXPECT_EQ(test::app_error_of([] { gen::fund_account_from_json(json::parse(R"({"opening_cents":-1000000000000001})")); }),
              "INVALID_INPUT 金额超出范围");
}

// 9223372036854775808 is one more than the largest signed 64-bit value. 18446744073709551615 would
// turn into -1 if it were merely cast, and -1 would then pass the money ceiling, so the range has
// to be checked before the conversion.
TEST(MasterJson, NumbersBeyondSixtyFourBitsAreRefusedWithTheirKey) {
    for (const char* body : {R"({"opening_cents":9223372036854775808})", R"({"opening_cents":-9223372036854775809})",
                             R"({"opening_cents":1e300})", R"({"opening_cents":18446744073709551615})"}) {
        EXPECT_EQ(read_error(gen::fund_account_from_json, body), "INVALID_INPUT 数值超出范围: opening_cents") << body;
    }
}

// The id in a body never reaches the row, so a client cannot choose it. The value of an unknown
// key is not type-checked either, which is why the array under bogus does no harm.
TEST(MasterJson, IdAndUnknownKeysAreIgnored) {
    const gen::UnitRow unit = gen::unit_from_json(json::parse(R"({"id":77,"code":"X","bogus":[1]})"));
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.code, "X");
}

// The whole text is compared, so a field that is added, dropped or renamed shows up here. Defaults
// are written out too, and the keys come sorted because the library's json object is an ordered
// map.
TEST(MasterJson, WriterGivesEveryFieldInKeyByteOrder) {
    gen::ItemRow item;
    item.id = 42;
    item.unit_id = 7;
    item.unit = "千克";
    EXPECT_EQ(gen::item_to_json(item).dump(),
              R"({"barcode":"","category_id":0,"code":"","id":42,"name":"","spec":"","status":true,"tax_rate_bp":0,"unit":"千克","unit_id":7})");

    gen::CustomerRow customer;
    customer.status = false;
    EXPECT_EQ(gen::customer_to_json(customer).dump(),
              R"({"address":"","code":"","contact":"","credit_limit_cents":0,"id":0,"name":"","phone":"","status":false,"tax_no":""})");
}
