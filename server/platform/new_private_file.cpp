/*
 * Creates a file under a free name and wraps its descriptor in a buffered binary stream. The
 * stream buffer owns the descriptor, so destroying the file object closes it.
 */
#include "platform/new_private_file.h"

#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace vantri::platform {

namespace {

class FdOutputFile final : public PrivateOutputFile {
public:
    explicit FdOutputFile(int fd) : buf_(fd, std::ios::out | std::ios::binary, 1 << 16), out_(&buf_) {}
    std::ostream& stream() override { return out_; }
    bool close() override {
        if (!buf_.is_open()) return false;
        out_.flush();
        // The state is taken after the flush and before the close, so an earlier failed write
        // still makes close() return false.
        const bool flushed = out_.good();
        return buf_.close() != nullptr && flushed;
    }

private:
    // Declared before out_, which points to it and so has to be destroyed first.
    __gnu_cxx::stdio_filebuf<char> buf_;
    std::ostream out_;
};

}  // namespace

NewPrivateFile create_new_private_file(const std::filesystem::path& path) {
    NewPrivateFile made;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        made.result = errno == EEXIST ? NewFileResult::name_taken : NewFileResult::failed;
        return made;
    }
    made.file = std::make_unique<FdOutputFile>(fd);
    made.result = NewFileResult::created;
    return made;
}

}  // namespace vantri::platform
