/*
 * Trims text and reads its leading decimal integer without allocating memory or consulting the
 * locale. The trimming functions return views into the caller's text, so that text must outlive
 * them. scan_leading_integer reports problems through its fields instead of failing, and
 * leading_integer turns those fields into a typed value.
 */
#include "core/text/ascii_text.h"

namespace vantri {

std::string_view trim_front(std::string_view text, std::string_view blanks) {
    const auto first = text.find_first_not_of(blanks);
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

std::string_view trim_back(std::string_view text, std::string_view blanks) {
    const auto last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view trim(std::string_view text, std::string_view blanks) {
    return trim_back(trim_front(text, blanks), blanks);
}

LeadingInteger scan_leading_integer(std::string_view text) {
    LeadingInteger n;
    std::size_t i = text.find_first_not_of(kAsciiSpace);
    if (i == std::string_view::npos) return n;
    if (text[i] == '+' || text[i] == '-') n.negative = text[i++] == '-';
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, since unsigned arithmetic would wrap unnoticed:
        // 1844674407370955161 may take a final 5 but not a 6.
        if (n.magnitude > (kLargest - digit) / 10) n.overflow = true;
        n.magnitude = n.overflow ? 0 : n.magnitude * 10 + digit;
        ++n.digits;
    }
    if (n.digits > 0) n.end = i;
    return n;
}

}  // namespace vantri
