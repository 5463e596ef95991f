// The open and save dialogs as the system's common item dialogs (IFileOpenDialog,
// IFileSaveDialog), modal over the owner window on the window thread. The open dialog
// has the one file type it is given and wants an existing file-system file; the save
// dialog proposes the name, its extension as the default one, and asks before
// overwriting. Every failure, cancel included, gives nothing.
#pragma once

#include <windows.h>

#include "file_dialogs.h"

namespace vantri::shell {

class WinFileDialogs : public FileDialogs {
public:
    void set_owner(HWND owner) { owner_ = owner; }

    std::optional<std::filesystem::path> open(const FileFilter& filter) override;
    std::optional<std::filesystem::path> save(std::string_view proposed_name) override;

private:
    HWND owner_ = nullptr;
};

}  // namespace vantri::shell
