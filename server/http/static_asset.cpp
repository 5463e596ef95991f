/*
 * Looks up embedded files by a linear scan of the table, copying the first record with an equal
 * path.
 */
#include "http/static_asset.h"

namespace vantri {

std::size_t static_asset_count() { return static_asset_table().size(); }

bool find_static_asset(std::string_view path, StaticAsset& out) {
    for (const StaticAsset& asset : static_asset_table()) {
        if (asset.path == path) {
            out = asset;
            return true;
        }
    }
    return false;
}

}  // namespace vantri
