/*
 * Both kinds of box go through one helper, which writes the text to standard error and flushes it
 * before the modal call blocks, so the words are in the log while the box is still open.
 */
#include "message_box.h"

#include <cstdio>

#include "shell/platform/win_text.h"

namespace vantri::shell {

namespace {

int run_box(HWND owner, UINT style, std::string_view utf8_text) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(utf8_text.size()), utf8_text.data());
    std::fflush(stderr);
    return MessageBoxW(owner, utf8_to_wide(utf8_text).c_str(), L"岚跃进销存", style);
}

}  // namespace

void show_message_box(HWND owner, BoxKind kind, std::string_view utf8_text) {
    run_box(owner, MB_OK | (kind == BoxKind::Error ? MB_ICONERROR : MB_ICONWARNING), utf8_text);
}

bool ask_yes_no(HWND owner, std::string_view utf8_text) {
    return run_box(owner, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1, utf8_text) == IDYES;
}

}  // namespace vantri::shell
