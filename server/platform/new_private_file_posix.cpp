#include "platform/new_private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <streambuf>
#include <vector>

namespace vantri::platform {

namespace {

// A buffered stream buffer over a descriptor that keeps the reason of its first failed
// write; once failed it accepts nothing more.
class FdWriteBuffer final : public std::streambuf {
public:
    explicit FdWriteBuffer(int fd) : fd_(fd), buffer_(1 << 16) { reset_put_area(); }
    ~FdWriteBuffer() override { close(); }

    bool is_open() const { return fd_ >= 0; }
    std::error_code error() const { return error_; }

    bool close() {
        if (fd_ < 0) return false;
        drain();
        if (::close(fd_) != 0 && !error_) error_ = last_error();
        fd_ = -1;
        return !error_;
    }

protected:
    int_type overflow(int_type ch) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    int sync() override { return drain() ? 0 : -1; }

    // A block at least as large as the buffer goes straight to the file.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n < static_cast<std::streamsize>(buffer_.size())) return std::streambuf::xsputn(s, n);
        return drain() && write_all(s, s + n) ? n : 0;
    }

    // Telling the position (tellp) is the one seek an output file written in order needs.
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
        if (off != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0 || error_) {
            return pos_type(off_type(-1));
        }
        return pos_type(static_cast<off_type>(written_ + static_cast<std::uint64_t>(pptr() - pbase())));
    }

private:
    static std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

    void reset_put_area() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

    bool drain() {
        const char* const begin = pbase();
        const char* const end = pptr();
        reset_put_area();
        return write_all(begin, end);
    }

    bool write_all(const char* at, const char* const end) {
        if (error_ || fd_ < 0) return false;
        while (at < end) {
            const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(end - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? last_error() : std::make_error_code(std::errc::io_error);
                return false;
            }
            at += n;
            written_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;
    std::error_code error_;
};

class FdOutputFile final : public PrivateOutputFile {
public:
    explicit FdOutputFile(int fd) : buf_(fd), out_(&buf_) {}
    std::ostream& stream() override { return out_; }
    bool close() override {
        if (!buf_.is_open()) return false;
        out_.flush();
        const bool flushed = out_.good();
        return buf_.close() && flushed;
    }
    std::error_code error() const override { return buf_.error(); }

private:
    FdWriteBuffer buf_;
    std::ostream out_;
};

}  // namespace

NewPrivateFile create_new_private_file(const std::filesystem::path& path) {
    NewPrivateFile made;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        made.result = errno == EEXIST ? NewFileResult::name_taken : NewFileResult::failed;
        made.error = std::error_code(errno, std::generic_category());
        return made;
    }
    made.file = std::make_unique<FdOutputFile>(fd);
    made.result = NewFileResult::created;
    return made;
}

}  // namespace vantri::platform
