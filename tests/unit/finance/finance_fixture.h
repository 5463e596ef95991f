// A migrated database with the finance world (finance_world.h) posted by real approvals,
// the two finance services over it, and short-cuts for settlement inputs and for looking
// at entries and at everything a settlement writes.
#pragma once

#include <gtest/gtest.h>

#include "documents/finance_service.h"
#include "documents/settlement_service.h"
#include "finance_world.h"
#include "support/app_error_of.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"

#include <string>
#include <vector>

namespace vantri::test {

class FinanceTest : public ::testing::Test {
protected:
    // A cash receipt on account 1 dated 2025-03-07 with the given allocations.
    static SettlementCreateInput receipt(std::int64_t amount, std::vector<SettlementAllocationInput> allocations = {}) {
        SettlementCreateInput in;
        in.direction = 1;
        in.amount_cents = amount;
        in.account_id = 1;
        in.method = "CASH";
        in.settled_on = "2025-03-07";
        in.allocations = std::move(allocations);
        return in;
    }

    std::vector<std::string> rows(const std::string& sql) { return sql_rows(mdb.db(), sql); }
    std::string text(const std::string& sql) const { return mdb.query_text(sql); }
    // "status|settled|outstanding" of an entry.
    std::string entry(std::int64_t id) const {
        return text("SELECT status || '|' || settled_cents || '|' || (amount_cents - settled_cents) FROM ar_ap_entry "
                    "WHERE id = " + std::to_string(id));
    }
    std::string written() { return settlement_footprint(mdb.db()); }

    MigratedDb mdb;
    DocumentSeed seed = seed_document_world(mdb.db());
    DocumentEngine engine{mdb.db(), "warn"};
    FinanceWorld w = plant_finance_world(mdb.db(), engine);
    FinanceService finance{mdb.db()};
    SettlementService settlements{mdb.db()};
};

}  // namespace vantri::test
