/*
 * Writes a ratio as per cent text using integers only, by working in tenths of a per cent.
 */
#include "reports/percent_text.h"

namespace vantri {

namespace {
__extension__ typedef __int128 Int128;
}  // namespace

std::string percent_text(std::int64_t base, std::int64_t part) {
    if (base == 0) return "—";
    // 128 bits: part × 1000 and the magnitude of INT64_MIN stay exact.
    const Int128 b = base < 0 ? -static_cast<Int128>(base) : base;
    const Int128 p = part < 0 ? -static_cast<Int128>(part) : part;
    // Adding half the base rounds half up: 1 of 3 is (1000 + 1) / 3 = 333, shown as "33.3%".
    Int128 tenths = (p * 1000 + b / 2) / b;
    std::string digits = "%";
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(tenths % 10)));
    digits.insert(digits.begin(), '.');
    tenths /= 10;
    // Runs at least once, so a share below one per cent keeps its leading 0.
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(tenths % 10)));
        tenths /= 10;
    } while (tenths > 0);
    const bool negative = part != 0 && ((part < 0) != (base < 0));
    return negative ? "-" + digits : digits;
}

}  // namespace vantri
