// A freshly migrated database in a temporary directory, with small helpers to plant rows
// and read them back, for the master-data tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/app_error.h"
#include "core/db/db.h"
#include "support/app_error_of.h"
#include "support/migrated_db.h"
#include "support/sql_rows.h"

namespace vantri::test {

class MasterDbTest : public ::testing::Test {
protected:
    void exec(const std::string& sql) { sql_write(db_, sql); }
    std::int64_t scalar(const std::string& sql) const { return migrated_.query_int(sql); }
    std::string text(const std::string& sql) const { return migrated_.query_text(sql); }

    // The latest audit row as "action entity entity_id entity_no actor".
    std::string last_audit() const {
        return text("SELECT action || ' ' || entity || ' ' || entity_id || ' ' || entity_no || ' ' || actor "
                    "FROM audit_log ORDER BY id DESC LIMIT 1;");
    }

    MigratedDb migrated_;
    Db& db_ = migrated_.db();
};

}  // namespace vantri::test
