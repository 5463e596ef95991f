/*
 * Serves the candidate folders from a function-local static, so the returned span stays valid
 * after the call.
 */
#include "platform/app_data_folder.h"

namespace vantri::platform {

std::span<const AppDataBase> app_data_bases() {
    static const std::vector<AppDataBase> bases = {
        {"LOCALAPPDATA", {}},
        {"USERPROFILE", {"AppData", "Local"}},
        {"PROGRAMDATA", {}},
    };
    return bases;
}

std::string_view usual_data_dir_text() { return "~/Library/Application Support/com.kavel.vantri/"; }

}  // namespace vantri::platform
