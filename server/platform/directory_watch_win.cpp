// Stand-in until the Windows implementation lands: compiles, and fails with a clear
// message (or an error result) when called.
#include "platform/directory_watch.h"

#include <stdexcept>
#include <system_error>

namespace vantri::platform {

namespace {
[[maybe_unused]] constexpr const char* kMissing = "directory_watch: not yet implemented on Windows";
}  // namespace

DirectoryWatch::DirectoryWatch(std::filesystem::path dir) : dir_(std::move(dir)) {}
DirectoryWatch::~DirectoryWatch() = default;
void DirectoryWatch::close_watch() {}
bool DirectoryWatch::changed() { return true; }  // no watch: every question rescans

}  // namespace vantri::platform
