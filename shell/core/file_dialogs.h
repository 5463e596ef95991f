// The native open and save dialogs as the page's file requests see them. The platform
// layer implements them modally on the window thread; tests put in fakes.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "file_filter.h"

namespace vantri::shell {

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen existing file; nothing when cancelled or failed.
    virtual std::optional<std::filesystem::path> open(const FileFilter& filter) = 0;
    // The chosen path, with default_extension(proposed) added when the typed name has no
    // extension, after the overwrite question; nothing when cancelled or failed.
    virtual std::optional<std::filesystem::path> save(std::string_view proposed_name) = 0;
};

}  // namespace vantri::shell
