/*
 * Answers for a system without sharing refusals: no holder blocks access.
 */
#include "platform/file_holder.h"

namespace vantri::platform {

std::error_code refusal_by_holder(const std::filesystem::path&, HeldAccess) { return {}; }

bool open_files_can_be_replaced() { return true; }

}  // namespace vantri::platform
