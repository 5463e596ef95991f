// Appending one piece of text to a file that other programs may rename or delete at any
// time: the file is opened (created when missing), written at its end and closed again in
// one call, and while it is open it is shared for reading, writing, renaming and deletion.
// So a rename or delete by another program never fails because of this process, and the
// next call writes to whatever file then has the name.
#pragma once

#include <filesystem>
#include <string_view>

namespace vantri::platform {

// False when the file cannot be opened or not all of `bytes` was written.
bool append_to_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vantri::platform
