// The migration texts, one function per group of ten versions; migration_list joins
// them. Only migration_list.cpp includes this.
#pragma once

#include <span>

#include "core/db/migration_step.h"

namespace vantri {

std::span<const MigrationStep> migrations_v01_v10();
std::span<const MigrationStep> migrations_v11_v20();
std::span<const MigrationStep> migrations_v21_v30();
std::span<const MigrationStep> migrations_v31_v39();
std::span<const MigrationStep> migrations_v40_v49();
std::span<const MigrationStep> migrations_v50_v59();

}  // namespace vantri
