#include "message_box.h"

#include <cstdio>

#include "shell/platform/win_text.h"

namespace vantri::shell {

void show_message_box(HWND owner, BoxKind kind, std::string_view utf8_text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(utf8_text.size()), utf8_text.data());
    std::fflush(stderr);
    MessageBoxW(owner, utf8_to_wide(utf8_text).c_str(), L"岚跃进销存",
                MB_OK | (kind == BoxKind::Error ? MB_ICONERROR : MB_ICONWARNING));
}

}  // namespace vantri::shell
