#include "core/time_text.h"

#include "platform/local_time.h"

#include <ctime>

namespace vantri {

namespace {

std::string local_time_text(const char* format) {
    const std::tm local = platform::local_time(std::time(nullptr));
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace

std::string now_text() { return local_time_text("%Y-%m-%d %H:%M:%S"); }

std::string today_text() { return local_time_text("%Y-%m-%d"); }

std::string time_shift(int amount, std::string_view unit) {
    // Appended piece by piece: g++ 12 warns (-Wrestrict) about a chain of operator+ here.
    std::string text = amount < 0 ? "" : "+";
    text += std::to_string(amount);
    text += ' ';
    text += unit;
    return text;
}

}  // namespace vantri
