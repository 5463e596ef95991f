// The extra permission some document types need beyond "document.write" for saving with
// approval, approving and reversing (cost adjustments need "cost.adjust"). Checked
// against the role of the calling thread's request.
#pragma once

#include <string_view>

namespace vantri {

// Passes for a code outside the catalogue (the engine refuses it) and for a type whose
// permission is "document.write" (the route's guard has checked it); otherwise raises
// FORBIDDEN "没有权限执行该操作" unless the role holds the type's permission.
void require_doc_type_permission(std::string_view doc_type);

}  // namespace vantri
