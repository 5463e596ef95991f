/*
 * Tests the folder by really creating a file in it, then judges the rename from ownership and the
 * sticky bit.
 */
#include "platform/program_replace.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace vantri::platform {

ProgramReplace check_program_replaceable(const std::filesystem::path& program) {
    const std::filesystem::path folder = program.parent_path().empty() ? "." : program.parent_path();
    const std::string probe = (folder / (".update-probe-" + std::to_string(getpid()))).string();
    // O_EXCL makes an existing file of that name a failure, so the unlink below removes only what
    // was created here.
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return ProgramReplace::folder_not_writable;
    close(fd);
    unlink(probe.c_str());
    struct stat folder_stat {};
    struct stat file_stat {};
    // lstat looks at a link itself, since a rename moves the link and not its target.
    if (stat(folder.c_str(), &folder_stat) != 0 || lstat(program.c_str(), &file_stat) != 0) {
        return ProgramReplace::file_not_renamable;
    }
    const uid_t me = geteuid();
    if ((folder_stat.st_mode & S_ISVTX) != 0 && me != 0 && file_stat.st_uid != me && folder_stat.st_uid != me) {
        return ProgramReplace::file_not_renamable;
    }
    return ProgramReplace::possible;
}

}  // namespace vantri::platform
