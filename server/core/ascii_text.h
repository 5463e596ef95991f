// Case folding for ASCII keywords, levels and paths compared without regard to case.
// Only the letters A–Z change; every other byte, UTF-8 included, stays as it is.
#pragma once

#include <string>

namespace vantri {

inline std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace vantri
