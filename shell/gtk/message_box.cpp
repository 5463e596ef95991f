#include "message_box.h"

#include <cstdio>
#include <string>

namespace vantri::shell {

void show_message_box(GtkWindow* owner, BoxKind kind, std::string_view text) {
    const std::string message(text);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    GtkWidget* box = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL,
                                            kind == BoxKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING,
                                            GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kShellTitle);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

}  // namespace vantri::shell
