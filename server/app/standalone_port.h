// The port a standalone server listens on, kept from one start to the next: the page's
// browser storage (local drafts, pending submissions) belongs to the page's origin, which
// names the port, so a window started again must find its page at the same address. The
// port is remembered in "standalone-port.txt" in the data directory (one decimal number);
// a start takes it again when it is free, else a port the system chooses for this start
// only: the remembered port is kept, so a port another program held once costs that one
// start, and the next start tries it again. A port is remembered only when there is none:
// the file missing, or damaged beyond reading a port. Around the number, whitespace, NUL
// bytes and a UTF-8 byte order mark (an editor's, or a file cut short by the system) are
// passed over; anything else makes the file hold no port, and the port then chosen is
// remembered in its place. Something there that cannot be read (a folder, a fifo, a device,
// a link, which is never followed) is set aside as a damaged state file
// (core/state_file.h) and the port chosen remembered anew. The file is written as a state
// file is: what stands there is replaced, never written through.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vantri {

// The port the text of "standalone-port.txt" holds, if any.
std::optional<int> standalone_port_of(std::string_view text);

std::optional<int> remembered_standalone_port(const std::filesystem::path& data_dir);

// Binds through `bind` (host 127.0.0.1 implied; 0 asks the system for a port; throws when
// the port cannot be taken) and remembers the port bound where none is remembered; a
// failure to remember is logged at WARN and changes nothing else. The port bound.
int bind_standalone_port(const std::filesystem::path& data_dir, const std::function<int(int port)>& bind);

}  // namespace vantri
