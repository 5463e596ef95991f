/*
 * Works out the notice's font and colours with GDI; NOGDI has to be undefined before windows.h is
 * read, or the declarations used below would be left out.
 */
#undef NOGDI
#include <windows.h>

#include "notice_gdi.h"

namespace vantri::shell {

HFONT create_notice_font() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return nullptr;
    // MulDiv keeps the sign, so a height of -12 becomes -15.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, 5, 4);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

void delete_notice_font(HFONT font) {
    if (font) DeleteObject(font);
}

HBRUSH window_text_colors(HDC dc) {
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // A system brush belongs to Windows and must not be deleted.
    return GetSysColorBrush(COLOR_WINDOW);
}

}  // namespace vantri::shell
