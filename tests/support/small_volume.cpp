/*
 * Mounts a size-limited tmpfs by running the host's mount program, and unmounts it only if that
 * mount succeeded.
 */
#include "support/small_volume.h"

#include "support/host_program.h"

namespace vantri::test {

SmallVolume::SmallVolume(int mebibytes) {
    std::filesystem::create_directory(path());
    const HostRun mount = run_host_program(
        "/bin/mount", {"-t", "tmpfs", "-o", "size=" + std::to_string(mebibytes) + "m,mode=0700", "tmpfs", host_path(path())});
    mounted_ = mount.ran && mount.exit_code == 0;
    if (!mounted_) why_ = "no tmpfs can be mounted here (mount needs root): " + mount.output;
}

SmallVolume::~SmallVolume() {
    // Runs before dir_ is destroyed, since TempDir cannot remove a folder that is still a mount
    // point.
    if (mounted_) run_host_program("/bin/umount", {host_path(path())});
}

}  // namespace vantri::test
