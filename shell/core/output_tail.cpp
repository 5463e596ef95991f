/*
 * Keeps the last bytes of some output under a lock and hands out its end as valid UTF-8.
 */
#include "output_tail.h"

namespace vantri::shell {

void OutputTail::append(std::string_view bytes) {
    std::lock_guard guard(lock_);
    bytes_.append(bytes);
    // Drops the oldest bytes, so at most kLimit remain.
    if (bytes_.size() > kLimit) bytes_.erase(0, bytes_.size() - kLimit);
}

std::string OutputTail::text(std::size_t n) const {
    std::string last;
    {
        // The lock covers only the copy; the conversion below works on `last` without holding up
        // append.
        std::lock_guard guard(lock_);
        last = bytes_.size() > n ? bytes_.substr(bytes_.size() - n) : bytes_;
    }
    std::size_t skip = 0;
    while (skip < 3 && skip < last.size() && (static_cast<unsigned char>(last[skip]) & 0xC0) == 0x80) ++skip;
    return utf8_with_replacement(std::string_view(last).substr(skip));
}

std::string utf8_with_replacement(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t len = 0;
        unsigned min = 0;
        if (lead < 0x80) len = 1;
        else if (lead >= 0xC2 && lead <= 0xDF) len = 2, min = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF) len = 3, min = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4) len = 4, min = 0x10000;
        bool ok = len > 0 && i + len <= bytes.size();
        unsigned cp = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; ok && k < len; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past U+10FFFF: E0 80 80 decodes to 0,
        // below the minimum 0x800.
        if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            out.append(kReplacement);
            // Advancing one byte finds the next good character: E4 BD 41 gives two replacements,
            // then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace vantri::shell
