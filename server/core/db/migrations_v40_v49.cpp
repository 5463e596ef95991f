// Migrations from 40 on. Released texts: never edit one, add a new step instead.
#include "core/db/migration_groups.h"

namespace vantri {

namespace {

constexpr MigrationStep kStepsV40ToV49[] = {
    {40, "v40_ar_ap_open_partner_index", R"sql(
CREATE INDEX idx_ar_ap_open_partner ON ar_ap_entry (partner_id, direction, status, amount_cents, settled_cents)
WHERE status IN ('OPEN', 'PARTIAL');
)sql"},
    {41, "v41_ar_ap_open_key_index", R"sql(
CREATE INDEX idx_ar_ap_open_key ON ar_ap_entry (direction, partner_key, biz_date, due_date, partner_name, amount_cents, settled_cents)
WHERE status IN ('OPEN', 'PARTIAL');
CREATE INDEX idx_settlement_settled_on ON settlement (settled_on);
)sql"},
};

}  // namespace

std::span<const MigrationStep> migrations_v40_v49() { return kStepsV40ToV49; }

}  // namespace vantri
