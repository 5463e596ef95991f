// How the desktop window's own server knows it is one: the window starts it with this
// variable set to "1" in its environment. Such a server lives and is updated with its
// window, through the window's 软件更新; its own install route refuses, since the
// program it would restart runs detached from the window, on another port, and leaves
// the window with nothing behind it.
#pragma once

namespace vantri {

inline constexpr const char* kDesktopWindowVariable = "VANTRI_DESKTOP_WINDOW";

}  // namespace vantri
