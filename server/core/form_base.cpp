/*
 * Raises the conflict error for a stale form, naming the record in it.
 */
#include "core/form_base.h"

#include "core/app_error.h"

#include <string>

namespace vantri {

void refuse_stale_form(std::string_view record) {
    throw AppError("VERSION_CONFLICT",
                   "「" + std::string(record) + "」在表单打开后已被修改，请重新打开该记录后再保存");
}

}  // namespace vantri
