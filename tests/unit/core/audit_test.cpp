/*
 * Writes audit rows into a migrated database and reads them back, one row at a time and in pages.
 * The writing tests set the request context on a thread of their own, so an actor or address set
 * by one test cannot reach another. The query tests insert rows by SQL instead, because they need
 * chosen times and ids. Paged reading and reading everything must agree on filter and order, which
 * the last test checks by joining the pages.
 */
#include "core/audit.h"

#include "core/app_error.h"
#include "core/db/stmt.h"
#include "core/request_context.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace vantri;

namespace {

// Runs fn on a fresh thread, whose request context starts at its initial values.
template <class Fn>
void on_fresh_thread(Fn fn) {
    // Joining before the return keeps the locals that fn captured by reference alive while it
    // runs, and lets the caller read the database right after. An exception that left fn would end
    // the whole process, so fn must not throw.
    std::thread(fn).join();
}

// Uses EXPECT, since ASSERT cannot be used in a function that returns a value. With no row it
// gives back an empty one, so the caller's checks fail instead of reading past an empty vector.
AuditRow only_row(test::MigratedDb& m) {
    std::vector<AuditRow> rows = audit_all(m.db(), AuditFilter{});
    EXPECT_EQ(rows.size(), 1u);
    return rows.empty() ? AuditRow{} : rows.front();
}

// Goes round audit() so that a test can choose the time, actor and address itself. The columns no
// filter test looks at get fixed values.
void plant(test::MigratedDb& m, const std::string& at, const std::string& actor,
           const std::string& entity, std::int64_t entity_id, const std::string& client_ip = "",
           const std::string& request_id = "") {
    m.db().write([&](sqlite3* c) {
        Stmt(c, "INSERT INTO audit_log (at, actor, action, entity, entity_id, entity_no, detail, "
                "client_ip, request_id) VALUES (?, ?, 'update', ?, ?, '', '', ?, ?)")
            .bind_text(1, at)
            .bind_text(2, actor)
            .bind_text(3, entity)
            .bind_int(4, entity_id)
            .bind_text(5, client_ip)
            .bind_text(6, request_id)
            .run();
    });
}

std::vector<std::int64_t> ids_of(const std::vector<AuditRow>& rows) {
    std::vector<std::int64_t> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    return ids;
}

}  // namespace

TEST(Audit, RowOfARequestCarriesItsUserAddressAndRequestId) {
    test::MigratedDb m;
    on_fresh_thread([&] {
        RequestContext& ctx = request_context();
        ctx.actor = "alice";
        ctx.client_ip = "192.168.1.20";
        ctx.request_id = "req-42";
        m.db().write([](sqlite3* c) { audit(c, "approve", "document", 77, "XSCK20250307-0001", "ok"); });
    });
    AuditRow r = only_row(m);
    EXPECT_EQ(r.actor, "alice");
    EXPECT_EQ(r.action, "approve");
    EXPECT_EQ(r.entity, "document");
    EXPECT_EQ(r.entity_id, 77);
    EXPECT_EQ(r.entity_no, "XSCK20250307-0001");
    EXPECT_EQ(r.detail, "ok");
    EXPECT_EQ(r.client_ip, "192.168.1.20");
    EXPECT_EQ(r.request_id, "req-42");
    // A time such as 2025-03-01 08:00:00 has 19 characters: 10 for the date, a space and 8 for the
    // clock.
    EXPECT_EQ(r.at.size(), 19u);
}

TEST(Audit, ThreadServingNoRequestWritesAsSystemWithoutAddress) {
    test::MigratedDb m;
    on_fresh_thread([&] {
        m.db().write([](sqlite3* c) { audit(c, "backup", "database", 0, "app.db"); });
    });
    AuditRow r = only_row(m);
    EXPECT_EQ(r.actor, "system");
    EXPECT_EQ(r.client_ip, "");
    EXPECT_EQ(r.detail, "");  // the default detail is an empty text, not NULL
    // Asked of the table itself, because an empty std::string cannot show whether the column held
    // NULL.
    EXPECT_EQ(m.query_int("SELECT COUNT(*) FROM audit_log WHERE detail IS NULL"), 0);
}

// An empty actor is kept as it is in the audit row, while current_stamp() turns the same empty
// actor into "system". The two must not be merged into one fallback.
TEST(Audit, RequestWithoutSessionStoresAnEmptyActor) {
    test::MigratedDb m;
    on_fresh_thread([&] {
        request_context().actor = "";
        m.db().write([](sqlite3* c) { audit(c, "login_failed", "auth", 0, ""); });
        EXPECT_EQ(current_stamp().by, "system");
    });
    EXPECT_EQ(only_row(m).actor, "");
}

TEST(Audit, InsertAuditRowUsesTheGivenActorAndTheContextsAddress) {
    test::MigratedDb m;
    on_fresh_thread([&] {
        request_context().actor = "";
        request_context().client_ip = "127.0.0.1";
        m.db().write([](sqlite3* c) { insert_audit_row(c, "bob", "login_failed", "auth", 0, "bob", ""); });
    });
    AuditRow r = only_row(m);
    EXPECT_EQ(r.actor, "bob");
    EXPECT_EQ(r.client_ip, "127.0.0.1");
}

TEST(Audit, RowOfARolledBackTransactionIsGone) {
    test::MigratedDb m;
    // The row is inserted before the throw, so a count of 0 shows that it belongs to the caller's
    // transaction and goes with it.
    EXPECT_THROW(m.db().write([](sqlite3* c) {
        audit(c, "create", "item", 1, "A001");
        throw AppError("INVALID_INPUT", "失败");
    }),
                 AppError);
    EXPECT_EQ(m.query_int("SELECT COUNT(*) FROM audit_log"), 0);
}

TEST(AuditQuery, NormalisesPageAndPageSize) {
    test::MigratedDb m;
    // Gives ids 1 to 250 the same time, so the order within a page can come only from the id.
    test::sql_write(m.db(), R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250)
              INSERT INTO audit_log (id, at, actor, action, entity) SELECT i, '2025-03-01 08:00:00', 'a', 'create', 'item' FROM n;)");
    struct Case {
        int page, page_size;
        int used_page, used_size;
        std::size_t rows;
        std::int64_t first_id;
    };
    // A page below 1 becomes 1, a size of 0 or less becomes 50, and a size above 200 is cut to
    // 200. Page 2 of 200 leaves 250 - 200 = 50 rows, starting at id 50. Page 9 lies past the end:
    // it has no rows, yet keeps its number and the full total.
    const Case cases[] = {
        {0, 0, 1, 50, 50, 250},
        {-3, -1, 1, 50, 50, 250},
        {1, 1000, 1, 200, 200, 250},
        {3, 20, 3, 20, 20, 210},   // skips 40 rows
        {2, 200, 2, 200, 50, 50},  // the short last page
        {9, 50, 9, 50, 0, 0},
    };
    for (const auto& c : cases) {
        AuditFilter f;
        f.page = c.page;
        f.page_size = c.page_size;
        AuditPage p = audit_query(m.db(), f);
        EXPECT_EQ(p.total, 250) << c.page << "/" << c.page_size;
        EXPECT_EQ(p.page, c.used_page);
        EXPECT_EQ(p.page_size, c.used_size);
        ASSERT_EQ(p.rows.size(), c.rows) << c.page << "/" << c.page_size;
        if (!p.rows.empty()) {
            EXPECT_EQ(p.rows.front().id, c.first_id);
            EXPECT_GT(p.rows.front().id, p.rows.back().id);  // newest first
        }
    }
}

TEST(AuditQuery, FiltersEachFieldThroughBoundValues) {
    test::MigratedDb m;
    // The rows sit one second on either side of midnight, so a wrong bound on a day shows at once.
    // Their order here fixes the ids that the cases expect.
    plant(m, "2025-02-28 23:59:59", "alice", "item", 5, "10.0.0.1", "r1");        // 1
    plant(m, "2025-03-01 00:00:00", "alice", "item", 6, "10.0.0.2", "r2");        // 2
    plant(m, "2025-03-01 23:59:59", "bob", "document", 5, "10.0.0.1", "r1");      // 3
    plant(m, "2025-03-02 00:00:00", "bob", "item", 5, "10.0.0.1", "r3");          // 4

    using V = std::vector<std::int64_t>;
    // Both bounds are whole days and inclusive: from and to of 2025-03-01 take 00:00:00 and
    // 23:59:59 of that day, but not the next midnight. Several fields together must all match. The
    // quoted actor finds nothing because it is compared as text and never becomes part of the SQL.
    const std::pair<AuditFilter, V> cases[] = {
        {{}, V{4, 3, 2, 1}},
        {{.from = "2025-03-01", .to = "2025-03-01"}, V{3, 2}},
        {{.from = "2025-03-01"}, V{4, 3, 2}},
        {{.to = "2025-02-28"}, V{1}},
        {{.entity = "item"}, V{4, 2, 1}},
        {{.entity = "item", .entity_id = 5}, V{4, 1}},
        {{.entity_id = -5}, V{4, 3, 2, 1}},  // 0 or less adds no condition
        {{.actor = "bob", .client_ip = "10.0.0.1"}, V{4, 3}},
        {{.request_id = "r1"}, V{3, 1}},
        {{.actor = "x' OR '1' = '1"}, V{}},
    };
    for (const auto& [filter, expected] : cases) {
        AuditPage page = audit_query(m.db(), filter);
        EXPECT_EQ(ids_of(page.rows), expected) << filter.from << "|" << filter.to << "|"
                                               << filter.entity << "|" << filter.actor;
        EXPECT_EQ(page.total, static_cast<std::int64_t>(expected.size()));
    }
}

TEST(AuditAll, EqualsEveryPageOfTheSameFilterInOrder) {
    test::MigratedDb m;
    test::sql_write(m.db(), R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 95)
              INSERT INTO audit_log (at, actor, action, entity, entity_id)
              SELECT '2025-03-01 08:00:00', 'a', 'create', CASE WHEN i % 3 = 0 THEN 'unit' ELSE 'item' END, i FROM n;)");
    AuditFilter f;
    f.entity = "item";
    f.page_size = 7;
    f.page = 99;  // ignored by audit_all
    std::vector<AuditRow> all = audit_all(m.db(), f);
    std::vector<std::int64_t> paged;
    // Stops at the first empty page. With 64 matching rows and 7 to a page, that is page 11, after
    // nine full pages and one with a single row.
    for (f.page = 1;; ++f.page) {
        AuditPage p = audit_query(m.db(), f);
        if (p.rows.empty()) break;
        for (const auto& r : p.rows) paged.push_back(r.id);
    }
    // Of the numbers 1 to 95, 31 divide by 3 and become 'unit', which leaves 64 rows of 'item'.
    EXPECT_EQ(all.size(), 64u);
    EXPECT_EQ(ids_of(all), paged);
}
