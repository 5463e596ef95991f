// The embedded web client. No client files exist yet, so the table is empty and
// "/" answers that no web asset is embedded.
#include "http/static_asset.h"

namespace vantri {

std::span<const StaticAsset> static_asset_table() { return {}; }

}  // namespace vantri
