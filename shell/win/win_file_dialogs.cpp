/*
 * Runs the system's open and save dialogs and turns the user's choice into a path. Both methods
 * set up COM, create and configure a dialog, then pass it to show(), which blocks until the user
 * closes it. The ComInit is declared before the dialog pointer, so the pointer is destroyed while
 * COM is still up.
 */
#include "win_file_dialogs.h"

#include <shobjidl.h>

#include "com_ptr.h"
#include "shell/platform/win_text.h"

namespace vantri::shell {

namespace {

std::optional<std::filesystem::path> show(IFileDialog* dialog, HWND owner) {
    // Cancelling also comes back as a failed HRESULT.
    if (FAILED(dialog->Show(owner))) return std::nullopt;
    ComPtr<IShellItem> item;
    if (FAILED(dialog->GetResult(item.put()))) return std::nullopt;
    PWSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) return std::nullopt;
    // The shell allocated the string, so it is copied before CoTaskMemFree.
    std::filesystem::path chosen(path);
    CoTaskMemFree(path);
    return chosen;
}

// COM for the calling thread while a dialog runs; undone only when this call initialised it
// (on the window thread it already is).
class ComInit {
public:
    ComInit() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComInit() {
        if (result_ == S_OK) CoUninitialize();
    }

private:
    HRESULT result_;
};

}  // namespace

std::optional<std::filesystem::path> WinFileDialogs::open(const FileFilter& filter) {
    ComInit com;
    ComPtr<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    std::wstring patterns;
    // A file type takes its patterns separated by semicolons: "*.a" and "*.b" become "*.a;*.b".
    for (const auto& p : filter.patterns) patterns += (patterns.empty() ? L"" : L";") + utf8_to_wide(p);
    const std::wstring label = utf8_to_wide(filter.label);
    // The spec only points into label and patterns, so both must outlive SetFileTypes.
    const COMDLG_FILTERSPEC type{label.c_str(), patterns.c_str()};
    dialog->SetFileTypes(1, &type);
    // File type indexes count from 1.
    dialog->SetFileTypeIndex(1);
    dialog->SetOptions(FOS_FILEMUSTEXIST | FOS_FORCEFILESYSTEM);
    return show(dialog.get(), owner_);
}

std::optional<std::filesystem::path> WinFileDialogs::save(std::string_view proposed_name) {
    ComInit com;
    ComPtr<IFileSaveDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()))))
        return std::nullopt;
    if (!proposed_name.empty()) {
        dialog->SetFileName(utf8_to_wide(proposed_name).c_str());
        const std::string extension = default_extension(proposed_name);
        // The dialog appends this when the user types a name without an extension.
        if (!extension.empty()) dialog->SetDefaultExtension(utf8_to_wide(extension).c_str());
    }
    dialog->SetOptions(FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM);
    return show(dialog.get(), owner_);
}

}  // namespace vantri::shell
