// SmallVolume: a folder on a file system of its own that holds only a few megabytes, so
// that a test meets a full disk through the real file calls, on Linux as under Wine (a
// Windows test program reaches it as a drive path). It is a tmpfs of the host, mounted
// by /bin/mount (which needs root) over a fresh folder and unmounted when the object
// goes. Where no tmpfs can be mounted, mounted() is false and why() says why; the test
// then skips.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <string>

namespace vantri::test {

class SmallVolume {
public:
    explicit SmallVolume(int mebibytes);
    ~SmallVolume();
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    // The folder on the small file system.
    std::filesystem::path path() const { return dir_ / "small"; }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace vantri::test
