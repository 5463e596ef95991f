/*
 * Reads, writes and counts files for tests; reading tries the platform's whole-file reader first
 * and uses a plain stream only for a link or something not a regular file.
 */
#include "support/files.h"

#include "platform/whole_file_read.h"

#include <fstream>
#include <iterator>
#include <limits>

namespace vantri::test {

std::string read_file(const std::filesystem::path& file) {
    platform::WholeFileRead read = platform::read_whole_file(file, std::numeric_limits<std::uintmax_t>::max() - 1);
    if (!read.link && !read.not_regular) return std::move(read.bytes);
    // A test reads what it names: through a link, or from a fifo its program writes.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& file, const std::string& text) {
    // A bare file name has no parent, so there is nothing to create.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::size_t entry_count(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir)) return 0;
    // The `{}` is the end iterator. What subfolders hold is not counted.
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

}  // namespace vantri::test
