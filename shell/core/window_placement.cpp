/*
 * Turns a window placement into one line of text and back, then decides whether a parsed one still
 * suits the current monitors. Parsing checks only the syntax; sizes and positions are judged
 * separately in accept_placement.
 */
#include "window_placement.h"

#include <algorithm>
#include <cstdio>

namespace vantri::shell {

std::string format_placement(const WindowPlacement& p) {
    char line[128];
    // Four 64-bit values of at most 20 characters, four spaces, the flag and LF make 86, so the
    // buffer holds the longest line.
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld %d\n", p.rect.left, p.rect.top, p.rect.width,
                  p.rect.height, p.maximized ? 1 : 0);
    return std::string("\xEF\xBB\xBF") + line;
}

std::optional<WindowPlacement> parse_placement(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Without a LF, find gives npos and the minimum falls back to 127.
    text = text.substr(0, std::min(text.find('\n'), std::size_t{127}));
    const std::string line(text);
    WindowPlacement p;
    int maximized = 0;
    if (std::sscanf(line.c_str(), "%ld %ld %ld %ld %d", &p.rect.left, &p.rect.top, &p.rect.width,
                    &p.rect.height, &maximized) != 5)
        return std::nullopt;
    p.maximized = maximized != 0;
    return p;
}

namespace {

// Width and height of the overlap of two rectangles (0 when apart).
std::pair<long, long> overlap(const Rect& a, const Rect& b) {
    const long w = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
    const long h = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
    return {std::max(w, 0L), std::max(h, 0L)};
}

}  // namespace

std::optional<WindowPlacement> accept_placement(const WindowPlacement& p, const std::vector<Monitor>& monitors) {
    if (p.rect.width < 400 || p.rect.height < 300) return std::nullopt;
    const Monitor* best = nullptr;
    long best_area = 0;
    for (const auto& m : monitors) {
        const auto [w, h] = overlap(p.rect, m.bounds);
        // Strictly greater, so the earlier monitor wins a tie and one without overlap is never
        // chosen.
        if (w * h > best_area) best = &m, best_area = w * h;
    }
    if (!best) return std::nullopt;
    // With a 1920 wide work area from 0, a window at left 1800, 800 wide, overlaps by 1920 - 1800
    // = 120 and is refused.
    const auto [w, h] = overlap(p.rect, best->work_area);
    if (w >= 200 && h >= 100) return p;
    return std::nullopt;
}

}  // namespace vantri::shell
