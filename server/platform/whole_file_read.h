// read_whole_file: reads a small file whole without standing in the way of anyone who
// renames, replaces or deletes it meanwhile: on Windows it is opened with delete sharing
// (a stream of the C++ library opens it without, and a delete or a rename over it then
// fails while the stream is open). A file that is not there (or went before it could be
// opened) gives std::errc::no_such_file_or_directory; one longer than `limit` bytes stops
// the read with `too_large` set. Never raises.
// The file is read as itself: a symbolic link in its place (on Windows any reparse point),
// dangling or not, is never followed (`link`), and anything else that is not a regular
// file (a folder, a fifo, a device) is not read (`not_regular`), so the read never blocks
// on a fifo with no writer. Neither is opened for reading. A regular file with another
// name as well (a hard link) is read, and said to be `shared`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

namespace vantri::platform {

struct WholeFileRead {
    bool opened = false;
    std::error_code error;   // why it could not be opened or read whole
    std::string bytes;
    bool too_large = false;
    bool link = false;         // a link stands in the file's place (error too_many_symbolic_link_levels)
    bool not_regular = false;  // something other than a regular file is there (error invalid_argument)
    bool shared = false;       // the file has another name as well (a hard link); it is read all the same
};

WholeFileRead read_whole_file(const std::filesystem::path& file, std::uintmax_t limit);

}  // namespace vantri::platform
