// The shell's message boxes: a modal GTK message dialog titled "岚跃进销存" with one OK
// button and the program's icon; every text also goes to standard error.
#pragma once

#include <string_view>

#include <gtk/gtk.h>

namespace vantri::shell {

inline constexpr const char* kShellTitle = "岚跃进销存";

enum class BoxKind { Error, Warning };

void show_message_box(GtkWindow* owner, BoxKind kind, std::string_view text);

}  // namespace vantri::shell
