// The port a standalone server listens on, kept from one start to the next: the page's
// browser storage (local drafts, pending submissions) belongs to the page's origin, which
// names the port, so a window started again must find its page at the same address. The
// port is remembered in "standalone-port.txt" in the data directory (one decimal number);
// a start takes it again when it is free, else a port the system chooses, which is then
// remembered. A file that is missing or holds anything else counts as no port.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace vantri {

std::optional<int> remembered_standalone_port(const std::filesystem::path& data_dir);

// Binds through `bind` (host 127.0.0.1 implied; 0 asks the system for a port; throws when
// the port cannot be taken) and remembers the port bound; a failure to remember is logged
// at WARN and changes nothing else. The port bound.
int bind_standalone_port(const std::filesystem::path& data_dir, const std::function<int(int port)>& bind);

}  // namespace vantri
