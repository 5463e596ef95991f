/*
 * Compares the permission bits that stat reports, following a link to its target, with the wanted
 * mode.
 */
#include "support/file_mode.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vantri::test {

testing::AssertionResult has_mode(const std::filesystem::path& file, unsigned mode) {
#ifdef _WIN32
    (void)file;
    (void)mode;
    return testing::AssertionSuccess();
#else
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return testing::AssertionFailure() << file << " does not exist";
    // Drops the file type and the set-id and sticky bits: 0100600 becomes 0600.
    const unsigned bits = info.st_mode & 0777;
    if (bits == mode) return testing::AssertionSuccess();
    return testing::AssertionFailure() << file << " has mode 0" << std::oct << bits << ", not 0" << mode;
#endif
}

}  // namespace vantri::test
