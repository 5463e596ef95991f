// Where this platform keeps a user's application data: the environment variables that
// name candidate base folders, in the order they are tried, each with the folders to go
// down below it; and how the usual place is written for people in a message.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace vantri::platform {

struct AppDataBase {
    std::string_view variable;
    std::vector<std::string_view> below;  // joined in order under the variable's folder
};

std::span<const AppDataBase> app_data_bases();

// The usual data directory of this program, written for people ("~/…/com.kavel.vantri/").
std::string_view usual_data_dir_text();

}  // namespace vantri::platform
