// The shell's message boxes: a standard box titled "岚跃进销存" with one OK button (or 是
// and 否 for a question), the error, warning or question icon, modal over its owner (none
// before the window exists). Every text also goes to standard error.
#pragma once

#include <string_view>

#include <windows.h>

namespace vantri::shell {

enum class BoxKind { Error, Warning };

void show_message_box(HWND owner, BoxKind kind, std::string_view utf8_text);

// True when the user answers yes (the default button).
bool ask_yes_no(HWND owner, std::string_view utf8_text);

}  // namespace vantri::shell
