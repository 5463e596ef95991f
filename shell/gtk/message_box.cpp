/*
 * Both calls end in run_box, which logs the text and then blocks in a nested GTK main loop until
 * the box is answered or destroyed; other main-loop sources keep running meanwhile.
 */
#include "message_box.h"

#include <cstdio>
#include <string>

namespace vantri::shell {

namespace {

int run_box(GtkWindow* owner, GtkMessageType type, GtkButtonsType buttons, std::string_view text) {
    // A string_view need not end in a null byte, which the C calls below rely on.
    const std::string message(text);
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    GtkWidget* box = gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            type, buttons, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kShellTitle);
    if (buttons == GTK_BUTTONS_YES_NO) gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    // Held, so that a box its owner's end destroyed is still ours to let go.
    g_object_ref(box);
    // Gives GTK_RESPONSE_NONE when the box is destroyed while it runs; that is not YES, so a
    // question then counts as no.
    const int response = gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
    g_object_unref(box);
    return response;
}

}  // namespace

void show_message_box(GtkWindow* owner, BoxKind kind, std::string_view text) {
    run_box(owner, kind == BoxKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, text);
}

bool ask_yes_no(GtkWindow* owner, std::string_view text) {
    return run_box(owner, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text) == GTK_RESPONSE_YES;
}

}  // namespace vantri::shell
