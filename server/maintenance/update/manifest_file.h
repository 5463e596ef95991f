// Reading a manifest file: open it (UPDATE_MANIFEST_UNREADABLE "更新清单不可读：<path>"),
// parse it as JSON (UPDATE_MANIFEST_INVALID_JSON "更新清单不是合法 JSON", an empty file
// too), then validate it (the MANIFEST_* codes). validate_manifest_file also has the
// verification tool prove it authentic.
#pragma once

#include "maintenance/update/update_manifest.h"
#include "maintenance/update/update_verifier.h"

#include <string>

namespace vantri {

bool load_manifest_file(const std::string& path, UpdateManifest& manifest, UpdateFailure& failure);

bool validate_manifest_file(const UpdateConfig& config, const std::string& path, UpdateFailure& failure);

// For the manifest cache, which a fetch can make anew: a file there that cannot be read or
// holds no valid manifest (empty, cut short, not UTF-8 JSON, of the wrong shape) is set
// aside as a damaged state file (core/state_file.h); true when one was found damaged. The
// signature is not checked here.
bool set_aside_damaged_manifest(const std::string& path);

}  // namespace vantri
