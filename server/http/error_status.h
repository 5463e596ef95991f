// The HTTP status of every error answer, by its code, in one table (error_status.cpp).
// A code the table does not hold is the caller's mistake, 400; codes beginning with
// "DUPLICATE" are conflicts, 409. A row may name the one route whose answers of that code
// take its status (a wrong password is 401 at sign-in, 400 when changing it); the route's
// path picks it. The gate alone names a status itself: a damaged database refuses a whole
// request with 503, while a request that meets the damage on its way answers 500.
#pragma once

#include <string_view>

namespace vantri {

// The status of `code` in an answer to a request for `path` (empty: no route's own row).
int status_for_code(std::string_view code, std::string_view path = {});

}  // namespace vantri
