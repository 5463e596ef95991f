// The generated master-data services and data-access objects on a migrated database:
// validation in its order, unique checks, the unit lookup, soft delete and one audit row
// per change in the same transaction.
#include <gtest/gtest.h>

#include "masterdata/gen/master_tables.h"
#include "master_db.h"

namespace vantri::test {
namespace {

// Drives the master-data services against a real database and checks both the answer a caller gets
// and the rows left behind. A test builds a row, passes it to a service's create, update or
// remove, and then reads the tables through scalar, text and last_audit, so a change is confirmed
// apart from the service that made it. Refused calls go through app_error_of, which turns the
// error into one string, the code followed by the message. The services share one database handle,
// so what one test step writes or soft-deletes decides how the next is answered.
class MasterServiceTest : public MasterDbTest {
protected:
    // Builds a row that create accepts as it stands, so a test spoils only the field it is about.
    gen::ItemRow item(const std::string& code, const std::string& barcode = "") {
        gen::ItemRow row;
        row.code = code;
        row.name = "商品" + code;
        row.barcode = barcode;
        return row;
    }

    // db_ belongs to the base class, so it is constructed before these services and destroyed
    // after them.
    gen::ItemService items_{db_};
    gen::UnitService units_{db_};
    gen::FundAccountService accounts_{db_};
    gen::EmployeeService employees_{db_};
    gen::WarehouseService warehouses_{db_};
    gen::SupplierService suppliers_{db_};
};

// Validation stops at the first bad field: the row lacking both code and name reports only the
// code, and the one with an empty name and rate 10001 reports only the name.
TEST_F(MasterServiceTest, ValidationMessagesComeInFieldOrderAndWriteNothing) {
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* error;
    };
    // The returned lambda runs later, in the loop below, when this function's row is gone, so it
    // must capture row by value.
    auto item_with = [&](auto change) {
        gen::ItemRow row = item("I1");
        change(row);
        return [this, row] { items_.create(row); };
    };
    // The case with -1 decimals goes through update rather than create, showing that both apply
    // the same range check.
    const Case cases[] = {
        {"item without code or name", item_with([](auto& r) { r.code = ""; r.name = ""; }), "INVALID_INPUT 编码不能为空"},
        {"item without name, bad rate", item_with([](auto& r) { r.name = ""; r.tax_rate_bp = 10001; }), "INVALID_INPUT 名称不能为空"},
        {"item rate 10001", item_with([](auto& r) { r.tax_rate_bp = 10001; }), "INVALID_INPUT 税率（万分比）应在 0–10000 之间"},
        {"item rate -1", item_with([](auto& r) { r.tax_rate_bp = -1; }), "INVALID_INPUT 税率（万分比）应在 0–10000 之间"},
        {"unit decimals 5", [&] { gen::UnitRow r; r.code = "U"; r.name = "U"; r.qty_decimals = 5; units_.create(r); },
         "INVALID_INPUT 数量小数位应在 0–4 之间"},
        {"unit decimals -1", [&] { gen::UnitRow r; r.code = "U"; r.name = "U"; r.qty_decimals = -1; units_.update(1, r); },
         "INVALID_INPUT 数量小数位应在 0–4 之间"},
        {"employee without code", [&] { gen::EmployeeRow r; r.name = "张三"; employees_.create(r); }, "INVALID_INPUT 工号不能为空"},
        {"employee without name", [&] { gen::EmployeeRow r; r.code = "E1"; employees_.create(r); }, "INVALID_INPUT 姓名不能为空"},
        {"fund account without kind", [&] { gen::FundAccountRow r; r.code = "B"; r.name = "银行"; r.kind = ""; accounts_.create(r); },
         "INVALID_INPUT 类型（CASH/BANK/WECHAT/ALIPAY/OTHER）不能为空"},
        {"warehouse from {}", [&] { warehouses_.create(gen::WarehouseRow{}); }, "INVALID_INPUT 编码不能为空"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app_error_of(c.call), c.error) << c.what;
    }
    // Zero holds only because the migrated database starts with no audit rows and no items; seeded
    // rows are not audited.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item;"), 0);
}

// The tax rate range includes both ends, 0 and 10000. A code of three spaces is not empty, so it
// passes the empty check and is refused by the one for surrounding whitespace, with a different
// message.
TEST_F(MasterServiceTest, RangeBoundsPassAndBlankCodesAreRefused) {
    gen::ItemRow low = item("LOW");
    low.tax_rate_bp = 0;
    gen::ItemRow high = item("HIGH");
    high.tax_rate_bp = 10000;
    items_.create(low);
    items_.create(high);
    EXPECT_EQ(app_error_of([&] { items_.create(item("   ")); }), "INVALID_INPUT 编码不能以空格、制表符或换行开头或结尾");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item WHERE is_deleted = 0;"), 2);
}

TEST_F(MasterServiceTest, CreateAssignsANewIdAndAuditsInTheSameTransaction) {
    gen::ItemRow row = item("A001");
    // An id set by the caller is ignored by create: 5 goes in, and the stored row gets one above
    // 1000000.
    row.id = 5;
    const gen::ItemRow stored = items_.create(row);
    EXPECT_GT(stored.id, 1000000);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM item WHERE id = " + std::to_string(stored.id) + ";"), 1);
    EXPECT_EQ(last_audit(), "create item " + std::to_string(stored.id) + " A001 system");
    // In SQL, || gives NULL if any part is NULL, so the closing bar also shows that detail is
    // stored as an empty string. The join needs no filter on entity type because this test writes
    // a single audit row.
    EXPECT_EQ(text("SELECT created_by || '|' || updated_by || '|' || detail FROM audit_log a JOIN item i ON i.id = a.entity_id;"),
              "system|system|");
}

// A non-zero unit_id decides the text and the caller's own is overwritten, here 随便 by 千克. With
// unit_id 0 there is no lookup and the caller's text is kept.
TEST_F(MasterServiceTest, ItemUnitTextComesFromTheLiveUnit) {
    gen::ItemRow kilo = item("K");
    kilo.unit_id = 7;
    kilo.unit = "随便";
    EXPECT_EQ(items_.create(kilo).unit, "千克");

    gen::ItemRow free_text = item("F");
    free_text.unit_id = 0;
    free_text.unit = "自定义";
    EXPECT_EQ(items_.create(free_text).unit, "自定义");

    // A unit no longer in use is offered to no new item.
    exec("UPDATE unit SET status = 0 WHERE id = 2;");
    gen::ItemRow disabled = item("D");
    disabled.unit_id = 2;
    EXPECT_EQ(app_error_of([&] { items_.create(disabled); }), "INVALID_INPUT 计量单位「瓶」已停用，请选择在用的计量单位");

    // A soft-deleted unit gets the same answer as an id that never existed, whereas a disabled one
    // is named in its message.
    exec("UPDATE unit SET is_deleted = 1 WHERE id = 3;");
    gen::ItemRow deleted = item("X");
    deleted.unit_id = 3;
    EXPECT_EQ(app_error_of([&] { items_.create(deleted); }), "NOT_FOUND 计量单位不存在");
    gen::ItemRow unknown = item("Y");
    unknown.unit_id = 999;
    EXPECT_EQ(app_error_of([&] { items_.create(unknown); }), "NOT_FOUND 计量单位不存在");

    // Renaming the unit later leaves the item's text as it was.
    exec("UPDATE unit SET name = '公斤' WHERE id = 7;");
    // The item holds its own copy of the unit name, taken when it was created.
    EXPECT_EQ(text("SELECT unit FROM item WHERE code = 'K';"), "千克");
}

TEST_F(MasterServiceTest, UniqueValuesAmongLiveRows) {
    EXPECT_EQ(app_error_of([&] { gen::UnitRow r; r.code = "KG"; r.name = "公斤"; units_.create(r); }),
              "DUPLICATE_CODE 编码已存在: KG");
    // Its own code is no clash when updating unit 7.
    gen::UnitRow kilo;
    kilo.code = "KG";
    kilo.name = "公斤";
    kilo.qty_decimals = 2;
    EXPECT_EQ(units_.update(7, kilo).id, 7);

    items_.create(item("A", "6901"));
    items_.create(item("B"));
    items_.create(item("C"));  // two items without a barcode
    // Code D is free, so the check goes on to the barcode. In the next call both values are taken
    // and the code is reported, being checked first.
    EXPECT_EQ(app_error_of([&] { items_.create(item("D", "6901")); }), "DUPLICATE_CODE 条码已存在: 6901");
    EXPECT_EQ(app_error_of([&] { items_.create(item("A", "6901")); }), "DUPLICATE_CODE 编码已存在: A");

    // CASH2 is a free code; the clash is with the name of the seeded account, as account names
    // must be unique too.
    gen::FundAccountRow cash;
    cash.code = "CASH2";
    cash.name = "现金";
    EXPECT_EQ(app_error_of([&] { accounts_.create(cash); }), "DUPLICATE_CODE 名称已存在: 现金");

    // Case matters: "kg" is another code.
    gen::UnitRow lower;
    lower.code = "kg";
    lower.name = "kg";
    EXPECT_NO_THROW(units_.create(lower));
}

// Id 12345 exists in none of these calls, yet that is reported only once nothing earlier fails: a
// taken code hides it, and unit 999 in turn hides the taken code.
TEST_F(MasterServiceTest, ChecksComeInOrderUnitThenUniqueThenExistence) {
    items_.create(item("TAKEN"));
    gen::ItemRow row = item("TAKEN");
    EXPECT_EQ(app_error_of([&] { items_.update(12345, row); }), "DUPLICATE_CODE 编码已存在: TAKEN");
    row.unit_id = 999;
    EXPECT_EQ(app_error_of([&] { items_.update(12345, row); }), "NOT_FOUND 计量单位不存在");
    EXPECT_EQ(app_error_of([&] { items_.update(12345, item("FREE")); }), "NOT_FOUND 记录不存在或已删除");
}

TEST_F(MasterServiceTest, UpdateReplacesTheWholeRecordAndKeepsTheCreatedStamp) {
    gen::SupplierRow row;
    row.code = "S1";
    row.name = "供应商";
    row.contact = "李四";
    row.phone = "123";
    row.status = false;
    const std::int64_t id = suppliers_.create(row).id;
    // Backdates the stamp and changes its author, so an update that rewrote either would show;
    // otherwise both could match by chance.
    exec("UPDATE supplier SET created_at = '2020-01-01 00:00:00', created_by = 'alice' WHERE id = " + std::to_string(id) + ";");

    gen::SupplierRow replacement;
    // The id argument picks the row; the one inside the record is ignored.
    replacement.id = 999;
    replacement.code = "S1";
    replacement.name = "新名";
    const gen::SupplierRow stored = suppliers_.update(id, replacement);
    EXPECT_EQ(stored.id, id);

    const auto listed = suppliers_.list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, id);
    // Fields left unset in the replacement are stored with their defaults: contact and phone are
    // emptied and status goes from false back to true. A caller changing one field must therefore
    // send the whole record.
    EXPECT_EQ(listed[0].contact, "");
    EXPECT_EQ(listed[0].phone, "");
    EXPECT_TRUE(listed[0].status);
    EXPECT_EQ(text("SELECT created_at || ' ' || created_by FROM supplier;"), "2020-01-01 00:00:00 alice");
    EXPECT_EQ(last_audit(), "update supplier " + std::to_string(id) + " S1 system");
}

TEST_F(MasterServiceTest, RemoveIsASoftDeleteAuditedWithTheCode) {
    const std::int64_t id = employees_.create([] { gen::EmployeeRow r; r.code = "E7"; r.name = "王五"; return r; }()).id;
    employees_.remove(id);
    EXPECT_EQ(scalar("SELECT is_deleted FROM employee WHERE id = " + std::to_string(id) + ";"), 1);
    EXPECT_TRUE(employees_.list().empty());
    // remove is given only an id, so the code E7 in the audit row has to come from the stored
    // record.
    EXPECT_EQ(last_audit(), "delete employee " + std::to_string(id) + " E7 system");

    // Removing twice is an error, not a silent success, and a refused removal must add no audit
    // row.
    const std::int64_t audits = scalar("SELECT COUNT(*) FROM audit_log;");
    EXPECT_EQ(app_error_of([&] { employees_.remove(id); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(app_error_of([&] { employees_.remove(424242); }), "NOT_FOUND 记录不存在或已删除");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), audits);

    // A deleted row is invisible to update too.
    gen::EmployeeRow again;
    // E8 is unused, so the unique check, which runs before the existence check, cannot be what
    // refuses this update.
    again.code = "E8";
    again.name = "王五";
    EXPECT_EQ(app_error_of([&] { employees_.update(id, again); }), "NOT_FOUND 记录不存在或已删除");
}

// Soft-deleted rows still occupy their code. The message differs from the one for a live duplicate
// and gives the deleted row's code and name, since that row no longer appears in the list.
TEST_F(MasterServiceTest, ACodeHeldByADeletedRowIsRefusedNamingThatRow) {
    const std::int64_t id = warehouses_.create([] { gen::WarehouseRow r; r.code = "W9"; r.name = "旧仓"; return r; }()).id;
    warehouses_.remove(id);
    gen::WarehouseRow reuse;
    reuse.code = "W9";
    reuse.name = "新仓";
    const std::string error = app_error_of([&] { warehouses_.create(reuse); });
    EXPECT_EQ(error, "DUPLICATE_CODE 编码已被已删除的档案「W9 旧仓」占用，请改用其它编码");
    // No filter on is_deleted here: the one W9 row is the deleted one, so the refused create
    // inserted nothing.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM warehouse WHERE code = 'W9';"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log WHERE action = 'create';"), 1);
}

// GOLD is not empty, so it passes the service's validation and is stopped by the table itself.
// Only the start of the error is compared: rfind with position 0 returns 0 just when the string
// begins with the prefix.
TEST_F(MasterServiceTest, SchemaChecksSurfaceAsDatabaseErrors) {
    gen::FundAccountRow odd;
    odd.code = "X";
    odd.name = "奇怪";
    odd.kind = "GOLD";
    EXPECT_EQ(app_error_of([&] { accounts_.create(odd); }).rfind("DB_STEP ", 0), 0u);
    // The one account is the seeded one; neither the row nor an audit entry remains from the
    // failed create.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM fund_account;"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM audit_log;"), 0);
}

TEST_F(MasterServiceTest, ListsComeInTheirOrder) {
    const auto units = units_.list();
    std::string codes;
    for (const auto& u : units) codes += u.code + " ";
    EXPECT_EQ(codes, "BAO GE JIAN KG MI PING XIANG ");

    gen::FundAccountRow bank;
    bank.code = "A-BANK";
    bank.name = "银行";
    bank.kind = "BANK";
    bank.sort_order = 5;
    accounts_.create(bank);
    // Copies bank, sort_order 5 included, so the two accounts tie on it.
    gen::FundAccountRow wechat = bank;
    wechat.code = "B-WX";
    wechat.name = "微信";
    wechat.kind = "WECHAT";
    accounts_.create(wechat);
    std::string accounts;
    for (const auto& a : accounts_.list()) accounts += a.code + " ";
    EXPECT_EQ(accounts, "A-BANK B-WX CASH ");

    // units is a copy of the list taken earlier, so removing rows does not disturb the loop.
    for (const auto& u : units) units_.remove(u.id);
    EXPECT_TRUE(units_.list().empty());
}

// A false status means disabled, not deleted: list still returns the row. Creating a second
// default warehouse does not clear the first one's flag, so two defaults can exist side by side.
TEST_F(MasterServiceTest, DisabledRowsAreListedAndFlagsRoundTrip) {
    gen::WarehouseRow row;
    row.code = "W2";
    row.name = "二号仓";
    row.is_default = true;
    row.status = false;
    warehouses_.create(row);
    const auto listed = warehouses_.list();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].code, "W2");
    EXPECT_TRUE(listed[1].is_default);
    EXPECT_FALSE(listed[1].status);
    EXPECT_TRUE(listed[0].is_default);  // the seeded default warehouse keeps its flag
}

}  // namespace
}  // namespace vantri::test
