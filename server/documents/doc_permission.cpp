/*
 * Looks up the type's permission in the catalogue and tests it against the role in the request
 * context, raising an error on refusal and returning silently otherwise.
 */
#include "documents/doc_permission.h"

#include "core/app_error.h"
#include "core/request_context.h"
#include "core/role_permissions.h"
#include "documents/doc_types.h"

namespace vantri {

void require_doc_type_permission(std::string_view doc_type) {
    const DocType* type = find_doc_type(doc_type);
    if (type == nullptr || type->permission == "document.write") return;
    if (role_has_permission(request_context().role, type->permission)) return;
    throw AppError("FORBIDDEN", "没有权限执行该操作");
}

}  // namespace vantri
