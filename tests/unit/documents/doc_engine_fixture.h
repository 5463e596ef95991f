// A migrated database with the document seed and an engine over it, and short-cuts for
// building inputs and looking at what was stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "documents/document_engine.h"
#include "support/app_error_of.h"
#include "support/document_seed.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

namespace vantri::test {

class DocEngineTest : public ::testing::Test {
protected:
    static DocLineInput line(std::int64_t item_id, std::int64_t qty, std::int64_t price_cents) {
        DocLineInput l;
        l.item_id = item_id;
        l.qty = qty;
        l.price_cents = price_cents;
        return l;
    }

    // A document of the type in warehouse 1 on 2025-03-07 with the given lines.
    static DocInput doc(const std::string& type, std::vector<DocLineInput> lines = {}) {
        DocInput in;
        in.doc_type = type;
        in.warehouse_id = 1;
        in.doc_date = "2025-03-07";
        in.lines = std::move(lines);
        return in;
    }

    // A sales issue to 散客 of 2 units of A at 12.34.
    DocInput sales_issue() const {
        DocInput in = doc("SAL_OUT", {line(seed.item_a, 20'000, 1234)});
        in.partner = "散客";
        return in;
    }

    // A cost adjustment of +5.00 on item A in the given line warehouse, header warehouse 0.
    DocInput cost_adjustment(std::int64_t line_warehouse) const {
        DocInput in = doc("CST_ADJ");
        in.warehouse_id = 0;
        DocLineInput l = line(seed.item_a, 0, 0);
        l.warehouse_id = line_warehouse;
        l.adjust_cents = 500;
        l.adjust_reason = "盘点差异";
        in.lines.push_back(l);
        return in;
    }

    std::int64_t scalar(const std::string& sql) const { return mdb.query_int(sql); }
    std::string text(const std::string& sql) const { return mdb.query_text(sql); }
    std::vector<std::string> rows(const std::string& sql) { return sql_rows(mdb.db(), sql); }

    // Documents, lines, audit rows and drawn numbers: what a refused call must not leave.
    std::string footprint() const {
        return text("SELECT (SELECT COUNT(*) FROM doc_header) || '/' || (SELECT COUNT(*) FROM doc_line) || '/' || "
                    "(SELECT COUNT(*) FROM audit_log) || '/' || (SELECT COALESCE(SUM(next_val), 0) FROM doc_seq);");
    }

    MigratedDb mdb;
    DocumentSeed seed = seed_document_world(mdb.db());
    DocumentEngine engine{mdb.db(), "warn"};
};

}  // namespace vantri::test
