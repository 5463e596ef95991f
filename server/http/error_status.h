// The HTTP status of every error answer, by its code, in one table (error_status.cpp).
// A code the table does not hold is the caller's mistake, 400; codes beginning with
// "DUPLICATE" are conflicts, 409. Where one code is answered with a status of its own in
// one place (a damaged database refuses the whole request at the gate and refuses a backup
// with 503, while a request that meets the damage on its way answers 500), that place
// names the status itself.
#pragma once

#include <string_view>

namespace vantri {

int status_for_code(std::string_view code);

}  // namespace vantri
