// The saved window placement, "shell-window.txt" in the shell's data folder: UTF-8 with a
// byte-order mark, one line "<left> <top> <width> <height> <maximized>" ended by LF (CR LF
// also read). A placement is used only when the window is at least 400 × 300 and overlaps
// the work area of the monitor it lies on most by at least 200 × 100.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantri::shell {

struct Rect {
    long left = 0;
    long top = 0;
    long width = 0;
    long height = 0;
};

struct WindowPlacement {
    Rect rect;
    bool maximized = false;
};

inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 840;

std::string format_placement(const WindowPlacement& placement);

// The five numbers of the first line (at most 127 characters, a byte-order mark skipped);
// nothing when fewer parse.
std::optional<WindowPlacement> parse_placement(std::string_view file_text);

// Monitors are given as their rectangles and work areas.
struct Monitor {
    Rect bounds;
    Rect work_area;
};

// The placement when it passes the size and monitor checks; the monitor is the one the
// window overlaps most, with no fallback to the nearest when it overlaps none.
std::optional<WindowPlacement> accept_placement(const WindowPlacement& placement,
                                                const std::vector<Monitor>& monitors);

}  // namespace vantri::shell
