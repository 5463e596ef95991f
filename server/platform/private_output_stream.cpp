/*
 * Puts a standard output stream over a raw file: bytes gather in a 64 KiB buffer and go out when
 * it fills, on a flush or on close. The stream object owns the buffer, and the buffer owns the
 * file until close releases it. The first error is kept, and from then on nothing more is passed
 * to the file.
 */
#include "platform/private_output_stream.h"

#include <cstdint>
#include <streambuf>
#include <vector>

namespace vantri::platform {

namespace {

class WriteBuffer final : public std::streambuf {
public:
    explicit WriteBuffer(std::unique_ptr<RawOutputFile> file) : file_(std::move(file)), buffer_(1 << 16) {
        reset_put_area();
    }
    ~WriteBuffer() override { close(); }

    bool is_open() const { return file_ != nullptr; }
    std::error_code error() const { return error_; }

    bool close() {
        // A second close reports false; the destructor's close after an explicit one therefore
        // does nothing.
        if (file_ == nullptr) return false;
        drain();
        const std::error_code closed = file_->close();
        if (closed && !error_) error_ = closed;
        file_.reset();
        return !error_;
    }

protected:
    // Called when the buffer is full. Draining empties it, so there is room for `ch`; an
    // end-of-file `ch` asks for the drain alone.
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
        // The buffered bytes go first, or the block would overtake them in the file.
        return drain() && write_all(s, s + n) ? n : 0;
    }

    // Telling the position (tellp) is the one seek an output file written in order needs.
    pos_type seekoff(off_type off, std::ios_base::seekdir way, std::ios_base::openmode which) override {
        if (off != 0 || way != std::ios_base::cur || (which & std::ios_base::out) == 0 || error_) {
            return pos_type(off_type(-1));
        }
        // Bytes already in the file plus those still buffered: 65536 written and 100 waiting give
        // 65636.
        return pos_type(static_cast<off_type>(written_ + static_cast<std::uint64_t>(pptr() - pbase())));
    }

private:
    void reset_put_area() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }

    bool drain() {
        const char* const begin = pbase();
        const char* const end = pptr();
        // Resetting moves only the pointers, so the bytes between `begin` and `end` stay readable
        // for the write. After a failure they are dropped, not tried again.
        reset_put_area();
        return write_all(begin, end);
    }

    bool write_all(const char* at, const char* const end) {
        if (error_ || file_ == nullptr) return false;
        while (at < end) {
            const std::size_t n = file_->write_some(at, static_cast<std::size_t>(end - at), error_);
            if (n == 0) {
                // A write of no bytes without a reason still counts as a failure; otherwise the
                // loop would never end.
                if (!error_) error_ = std::make_error_code(std::errc::io_error);
                return false;
            }
            at += n;
            written_ += n;
        }
        return true;
    }

    std::unique_ptr<RawOutputFile> file_;
    std::vector<char> buffer_;
    std::uint64_t written_ = 0;
    std::error_code error_;
};

class StreamOutputFile final : public PrivateOutputFile {
public:
    explicit StreamOutputFile(std::unique_ptr<RawOutputFile> file) : buf_(std::move(file)), out_(&buf_) {}
    std::ostream& stream() override { return out_; }
    bool close() override {
        if (!buf_.is_open()) return false;
        out_.flush();
        // Taken before the close, so that a failure the stream met earlier also makes the result
        // false.
        const bool flushed = out_.good();
        return buf_.close() && flushed;
    }
    std::error_code error() const override { return buf_.error(); }

private:
    // Declared before `out_`, which points to it: built first and destroyed last.
    WriteBuffer buf_;
    std::ostream out_;
};

}  // namespace

std::unique_ptr<PrivateOutputFile> make_private_output_file(std::unique_ptr<RawOutputFile> file) {
    return std::make_unique<StreamOutputFile>(std::move(file));
}

}  // namespace vantri::platform
