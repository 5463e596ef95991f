/*
 * Converts in both directions through std::u8string, whose char8_t elements std::filesystem takes
 * as UTF-8 on every platform.
 */
#include "core/text/path_text.h"

namespace vantri {

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace vantri
