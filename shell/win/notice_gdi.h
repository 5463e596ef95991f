// The GDI calls of the window's own notice, kept in one source built with GDI's
// declarations (the rest of the program is built without them): the system's message
// font a quarter larger for the notice's controls, and the window's own background and
// text colours for its static text (the answer to WM_CTLCOLORSTATIC).
#pragma once

#include <windows.h>

namespace vantri::shell {

// Null when the system gives no message font; the caller deletes it.
HFONT create_notice_font();
void delete_notice_font(HFONT font);

// Sets the window's text and background colours on dc; the brush to paint with.
HBRUSH window_text_colors(HDC dc);

}  // namespace vantri::shell
