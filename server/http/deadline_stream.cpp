/*
 * Serves reads from a small buffer refilled from the socket, and joins the first write after a
 * refill with the one that follows. Reads wait at most until the request's deadline, while a wait
 * to send has its own time-out. A refill sends held bytes first and then arms the holding again,
 * so the two directions share that state. The stream registers itself for its thread, which lets
 * extend_request_deadline find it without being handed it.
 */
#include "http/deadline_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vantri {

namespace {

thread_local DeadlineStream* current_stream = nullptr;

// An answer's head is far smaller; larger first writes go out at once.
constexpr std::size_t kMaxHeldBytes = 16 * 1024;

}  // namespace

DeadlineStream::DeadlineStream(const PendingConnection& connection, std::chrono::milliseconds write_timeout)
    : socket_(connection.socket),
      peer_(connection.peer),
      peer_port_(connection.peer_port),
      deadline_(connection.deadline),
      write_timeout_(write_timeout) {
    current_stream = this;
}

DeadlineStream::~DeadlineStream() {
    // Clears the entry only if it is still this stream's, so a stream made later on the same
    // thread stays registered.
    if (current_stream == this) current_stream = nullptr;
}

std::chrono::milliseconds DeadlineStream::time_left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
}

bool DeadlineStream::is_readable() const {
    // Buffered bytes count as readable even past the deadline; the socket knows nothing of them.
    if (consumed_ < buffered_) return true;
    // Past the deadline only what has already arrived is read: a request that came whole
    // while its connection waited for a worker is served, a trickle is not.
    const auto left = std::max(time_left(), std::chrono::milliseconds(0));
    return platform::wait_socket(socket_, false, left) == platform::SocketWait::ready;
}

bool DeadlineStream::is_writable() const {
    return platform::wait_socket(socket_, true, write_timeout_) == platform::SocketWait::ready;
}

ssize_t DeadlineStream::read(char* ptr, size_t size) {
    if (consumed_ == buffered_) {
        if (!flush()) return -1;
        hold_next_write_ = true;
        // Tries without waiting first, so the wait for readiness is paid only when nothing has
        // arrived.
        long n = platform::receive_some(socket_, buffer_, sizeof buffer_, false);
        if (n == platform::kWouldBlock) {
            if (!is_readable()) return -1;
            n = platform::receive_some(socket_, buffer_, sizeof buffer_);
        }
        // The buffer counters stay equal here, so another read tries the socket again.
        if (n <= 0) return n;
        buffered_ = static_cast<std::size_t>(n);
        consumed_ = 0;
    }
    const std::size_t n = std::min(size, buffered_ - consumed_);
    std::memcpy(ptr, buffer_ + consumed_, n);
    consumed_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t DeadlineStream::write(const char* ptr, size_t size) {
    const std::string_view data(ptr, size);
    // The flag is cleared even when the write is too large to hold. It is set again only after a
    // successful flush, so held_ is empty here and assign loses nothing.
    if (std::exchange(hold_next_write_, false) && size <= kMaxHeldBytes) {
        held_.assign(data);
        return static_cast<ssize_t>(size);
    }
    while (!held_.empty()) {
        const long n = send_after_held(data);
        if (n <= 0) return -1;
        const auto sent = static_cast<std::size_t>(n);
        // The caller may be told only of its own bytes: with 200 held and 700 sent, 500 of data
        // are reported.
        if (sent >= held_.size()) {
            const std::size_t of_data = sent - held_.size();
            held_.clear();
            return static_cast<ssize_t>(of_data);
        }
        held_.erase(0, sent);
    }
    return send_after_held(data);
}

bool DeadlineStream::flush() {
    while (!held_.empty()) {
        const long n = send_after_held({});
        if (n <= 0) {
            // Drops the rest, so a later flush does not wait on the same bytes again.
            held_.clear();
            return false;
        }
        held_.erase(0, static_cast<std::size_t>(n));
    }
    return true;
}

long DeadlineStream::send_after_held(std::string_view data) {
    const long n = platform::send_some(socket_, held_, data, false);
    if (n != platform::kWouldBlock) return n;
    if (!is_writable()) return -1;
    return platform::send_some(socket_, held_, data);
}

void DeadlineStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = peer_;
    port = peer_port_;
}

void DeadlineStream::get_local_ip_and_port(std::string& ip, int& port) const {
    platform::socket_address(socket_, false, ip, port);
}

void extend_request_deadline(std::chrono::milliseconds extra) {
    if (current_stream != nullptr) current_stream->extend_deadline(extra);
}

}  // namespace vantri
