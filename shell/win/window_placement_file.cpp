/*
 * Carries the window's placement from one run to the next through a small text file. Saving writes
 * the normal rectangle and the maximized flag; loading parses them and has them judged against the
 * monitors found at that moment. Both paths use position and size instead of RECT edges.
 */
#include "window_placement_file.h"

#include <cstdio>
#include <vector>

#include "shell_paths.h"

namespace vantri::shell {

namespace {

// Edges {100, 50, 900, 650} become position 100, 50 and size 800 by 600.
Rect to_rect(const RECT& r) { return {r.left, r.top, r.right - r.left, r.bottom - r.top}; }

BOOL CALLBACK add_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM out) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(monitor, &info)) {
        reinterpret_cast<std::vector<Monitor>*>(out)->push_back({to_rect(info.rcMonitor), to_rect(info.rcWork)});
    }
    // TRUE keeps the enumeration going, so one unreadable monitor is merely left out.
    return TRUE;
}

std::wstring placement_file(const std::wstring& data_dir) { return data_dir + L"\\shell-window.txt"; }

}  // namespace

std::optional<WindowPlacement> load_window_placement(const std::wstring& data_dir) {
    FILE* file = _wfopen(placement_file(data_dir).c_str(), L"rb");
    if (file == nullptr) return std::nullopt;
    char text[512];
    const std::size_t n = std::fread(text, 1, sizeof text, file);
    std::fclose(file);
    // fread adds no terminator, so the length goes along.
    const auto placement = parse_placement(std::string_view(text, n));
    if (!placement) return std::nullopt;
    std::vector<Monitor> monitors;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
    return accept_placement(*placement, monitors);
}

void save_window_placement(HWND window, const std::wstring& data_dir) {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!GetWindowPlacement(window, &wp)) return;
    // _wfopen creates no folders.
    ensure_dir(data_dir);
    // Text mode: the line ends in CR LF.
    FILE* file = _wfopen(placement_file(data_dir).c_str(), L"w");
    if (file == nullptr) return;
    const std::string line =
        format_placement({to_rect(wp.rcNormalPosition), wp.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window)});
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

}  // namespace vantri::shell
