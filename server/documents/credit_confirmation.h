// What a user answered to the credit warning of a sale: going on, and the figures the
// warning showed them (what the customer's group owed and by how much the sale went over
// the limit). The warning answers these figures as "credit_owed_cents" and
// "credit_excess_cents"; a confirmation that carries them back covers that warning only:
// when either has grown since (another sale approved, a limit lowered), the approval warns
// again with the new figures. A bare flag (no figures) goes on whatever the excess.
#pragma once

#include <cstdint>
#include <optional>

namespace vantri {

inline constexpr const char* kCreditOwedField = "credit_owed_cents";
inline constexpr const char* kCreditExcessField = "credit_excess_cents";

struct CreditConfirmation {
    // The bare flag converts implicitly, so a caller that confirms nothing passes false.
    CreditConfirmation(bool confirmed = false) : confirmed(confirmed) {}  // NOLINT(google-explicit-constructor)

    bool confirmed;
    std::optional<std::int64_t> owed_cents;
    std::optional<std::int64_t> excess_cents;

    // Whether the confirmation goes on with what the check finds now.
    bool covers(std::int64_t owed_now, std::int64_t excess_now) const {
        return confirmed && (!owed_cents || owed_now <= *owed_cents) && (!excess_cents || excess_now <= *excess_cents);
    }
};

}  // namespace vantri
