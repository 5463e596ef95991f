// The open and save dialogs as GtkFileChooserNative, modal over the main window. The open
// dialog has the one filter it is given; the save dialog asks before overwriting.
#pragma once

#include <gtk/gtk.h>

#include "file_dialogs.h"

namespace vantri::shell {

class GtkFileDialogs : public FileDialogs {
public:
    void set_owner(GtkWindow* owner) { owner_ = owner; }

    std::optional<std::filesystem::path> open(const FileFilter& filter) override;
    std::optional<std::filesystem::path> save(std::string_view proposed_name) override;

private:
    GtkWindow* owner_ = nullptr;
};

}  // namespace vantri::shell
