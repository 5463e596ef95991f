// The main window's saved placement, "shell-window.txt" in the data folder, read against
// the monitors attached now (format and checks in window_placement.h).
#pragma once

#include <optional>
#include <string>

#include <windows.h>

#include "window_placement.h"

namespace vantri::shell {

// Nothing when the file is missing or unreadable, or its placement is rejected.
std::optional<WindowPlacement> load_window_placement(const std::wstring& data_dir);

// The window's normal rectangle and whether it is maximized; nothing written when the
// placement cannot be read or the file cannot be opened.
void save_window_placement(HWND window, const std::wstring& data_dir);

}  // namespace vantri::shell
