#include "platform/app_data_folder.h"

namespace vantri::platform {

// The Windows variables come first so that a test (or a user) can name the folder the
// same way on every platform.
std::span<const AppDataBase> app_data_bases() {
    static const std::vector<AppDataBase> bases = {
        {"LOCALAPPDATA", {}},
        {"USERPROFILE", {"AppData", "Local"}},
        {"PROGRAMDATA", {}},
        {"XDG_DATA_HOME", {}},
        {"HOME", {".local", "share"}},
    };
    return bases;
}

std::string_view usual_data_dir_text() { return "~/.local/share/com.kavel.vantri/"; }

}  // namespace vantri::platform
