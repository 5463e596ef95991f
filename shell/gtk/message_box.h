// The shell's message boxes: a modal GTK message dialog titled "岚跃进销存" with one OK
// button (or 是 and 否 for a question) and the program's icon; every text also goes to
// standard error. A box goes with its owner: a window destroyed while the box is shown (a
// SIGTERM) ends the box as if it was dismissed, so nothing waits on it.
#pragma once

#include <string_view>

#include <gtk/gtk.h>

namespace vantri::shell {

inline constexpr const char* kShellTitle = "岚跃进销存";

enum class BoxKind { Error, Warning };

void show_message_box(GtkWindow* owner, BoxKind kind, std::string_view text);

// True when the user answers yes (the default button); no, closing the box or its owner's
// end answer no.
bool ask_yes_no(GtkWindow* owner, std::string_view text);

}  // namespace vantri::shell
