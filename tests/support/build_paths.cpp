/*
 * Turns path macros set at compile time into strings, each built on the first call to its function
 * and returned by reference. The two paths under #ifdef are empty when their macro is undefined.
 */
#include "support/build_paths.h"

namespace vantri::test {

const std::string& server_bin() {
    static const std::string path = VANTRI_BUILD_SERVER_BIN;
    return path;
}

const std::string& source_dir() {
    static const std::string path = VANTRI_BUILD_SOURCE_DIR;
    return path;
}

const std::string& stand_in_bin() {
#ifdef VANTRI_BUILD_STAND_IN_BIN
    static const std::string path = VANTRI_BUILD_STAND_IN_BIN;
#else
    static const std::string path;
#endif
    return path;
}

const std::string& slow_writes_library() {
#ifdef VANTRI_BUILD_SLOW_WRITES_LIB
    static const std::string path = VANTRI_BUILD_SLOW_WRITES_LIB;
#else
    static const std::string path;
#endif
    return path;
}

}  // namespace vantri::test
