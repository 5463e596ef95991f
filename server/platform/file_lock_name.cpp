/*
 * Builds the two mutex names for a file: one from a hash of its normalized path, one from its
 * volume and file number.
 */
#include "platform/file_lock.h"

namespace vantri::platform {

std::uint64_t fnv1a_utf16(std::u16string_view text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char16_t unit : text) {
        // Low byte first whatever the machine's byte order: u'A' (0x41) feeds 0x41, then 0x00.
        for (const unsigned byte : {static_cast<unsigned>(unit & 0xFF), static_cast<unsigned>(unit >> 8)}) {
            hash ^= byte;
            hash *= 1099511628211ULL;
        }
    }
    return hash;
}

std::string lock_mutex_name(const std::filesystem::path& file) {
    return "Local\\com.kavel.vantri.instance." + std::to_string(fnv1a_utf16(file.lexically_normal().u16string()));
}

std::string file_lock_mutex_name(std::uint32_t volume, std::uint64_t file_number) {
    return "Local\\com.kavel.vantri.file." + std::to_string(volume) + "." + std::to_string(file_number);
}

}  // namespace vantri::platform
