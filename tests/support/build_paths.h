// Where this build's programs and the project's sources lie: the built vantri-server
// (for the Windows build a path on Wine's drive Z:), the stand-in for the programs Wine
// lacks (Windows build only), the library that slows writes (elsewhere only) and the
// source folder. Only build_paths.cpp is compiled with them, so no other test file's
// compile depends on the folder the tree was cloned into, and a clone elsewhere reuses its
// compiled objects from ccache.
#pragma once

#include <string>

namespace vantri::test {

const std::string& server_bin();
const std::string& source_dir();
const std::string& stand_in_bin();  // empty outside the Windows build
// The library that slows a program's writes into one file (support/slow_writes_preload.c);
// empty in the Windows build.
const std::string& slow_writes_library();

}  // namespace vantri::test
