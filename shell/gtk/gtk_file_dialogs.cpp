/*
 * Shows the native open and save choosers and returns the chosen path, or nothing when the user
 * cancels. Both methods configure a dialog and hand it to one helper, which runs it and releases
 * it. Saving then completes the extension and may ask a second overwrite question.
 */
#include "gtk_file_dialogs.h"

#include <string>

namespace vantri::shell {

namespace {

// Takes over the caller's reference, so the dialog must not be used after this returns. A response
// other than accept leaves the result empty.
std::optional<std::filesystem::path> run(GtkFileChooserNative* dialog) {
    std::optional<std::filesystem::path> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // Null when the choice has no local file name; otherwise the string is ours to free, after
        // the path has copied it.
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(dialog);
    return chosen;
}

}  // namespace

std::optional<std::filesystem::path> GtkFileDialogs::open(const FileFilter& filter) {
    auto* dialog = gtk_file_chooser_native_new("打开文件", owner_, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", "取消");
    auto* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.label.c_str());
    // The callback's data needs a lifetime of its own, so GTK gets a heap copy and deletes it
    // through the destroy notify when the filter goes.
    auto* kept = new FileFilter(filter);
    gtk_file_filter_add_custom(
        gtk_filter, GTK_FILE_FILTER_DISPLAY_NAME,
        [](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
            return info->display_name && filter_matches(*static_cast<FileFilter*>(data), info->display_name);
        },
        kept, [](gpointer data) { delete static_cast<FileFilter*>(data); });
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
    gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(dialog), gtk_filter);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    return run(dialog);
}

std::optional<std::filesystem::path> GtkFileDialogs::save(std::string_view proposed_name) {
    auto* dialog = gtk_file_chooser_native_new("保存文件", owner_, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // A string_view need not end in NUL, which GTK's C string needs.
    const std::string name(proposed_name);
    if (!name.empty()) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    auto chosen = run(dialog);
    if (!chosen) return chosen;
    const std::filesystem::path path(with_default_extension(chosen->string(), default_extension(name)));
    // The dialog asked about the name as typed; a file under the completed name is asked
    // about here.
    std::error_code ec;
    if (path != *chosen && std::filesystem::exists(path, ec)) {
        // The temporary from filename() lives until this call ends, by which time GTK has
        // formatted the text.
        GtkWidget* question = gtk_message_dialog_new(owner_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                                     "“%s”已存在。要替换它吗？", path.filename().c_str());
        gtk_window_set_title(GTK_WINDOW(question), "替换文件");
        const bool replace = gtk_dialog_run(GTK_DIALOG(question)) == GTK_RESPONSE_YES;
        gtk_widget_destroy(question);
        // Declining ends the save like a cancel; the chooser is not shown again.
        if (!replace) return std::nullopt;
    }
    return path;
}

}  // namespace vantri::shell
