// The finance world (finance_world.h) planted by real approvals before the real server
// starts over it, with the administrator signed in.
#pragma once

#include "finance_world.h"
#include "support/document_seed.h"
#include "support/server_fixture.h"

namespace vantri::test {

class FinanceServerTest : public ServerFixture {
protected:
    void SetUp() override {
        seed_document_world(db());
        w = plant_finance_world(db(), services.documents);
        start_server("local");
        admin = admin_session();
    }

    FinanceWorld w;
};

}  // namespace vantri::test
