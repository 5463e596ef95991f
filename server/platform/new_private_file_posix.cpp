/*
 * Creates a file under a free name and passes its descriptor, wrapped in a DescriptorFile, to
 * make_private_output_file, whose result is returned as the file. DescriptorFile owns the
 * descriptor and closes it at the latest when destroyed.
 */
#include "platform/new_private_file.h"

#include "platform/private_output_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vantri::platform {

namespace {

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

class DescriptorFile final : public RawOutputFile {
public:
    explicit DescriptorFile(int fd) : fd_(fd) {}
    ~DescriptorFile() override { close(); }

    std::size_t write_some(const char* data, std::size_t size, std::error_code& error) override {
        for (;;) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) continue;
            // This may be less than `size`, and the caller has to offer the rest. `size` must be
            // above 0, since a write of nothing ends below as io_error.
            if (n > 0) return static_cast<std::size_t>(n);
            error = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
            return 0;
        }
    }

    std::error_code close() override {
        if (fd_ < 0) return {};
        const std::error_code error = ::close(fd_) != 0 ? last_error() : std::error_code();
        // Forgotten even when close fails: the number may already belong to another file, which a
        // second close would hit.
        fd_ = -1;
        return error;
    }

private:
    int fd_;
};

}  // namespace

NewPrivateFile create_new_private_file(const std::filesystem::path& path, bool executable) {
    NewPrivateFile made;
    const mode_t mode = executable ? S_IRWXU : S_IRUSR | S_IWUSR;
    // O_EXCL makes the check and the creation one step, so of two callers racing for a name one
    // gets name_taken.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        made.result = errno == EEXIST ? NewFileResult::name_taken : NewFileResult::failed;
        made.error = last_error();
        return made;
    }
    made.file = make_private_output_file(std::make_unique<DescriptorFile>(fd));
    made.result = NewFileResult::created;
    return made;
}

}  // namespace vantri::platform
