// DeadlineStream: one accepted connection as the HTTP library reads and writes it, with
// one deadline for the whole request (line, headers and body) instead of a time-out per
// read, so a client that trickles bytes cannot hold a worker past it. After the deadline
// only bytes that have already arrived are read; a read that would wait fails, which makes
// the library drop the request and the connection. Each write
// of the answer may wait up to the write time-out for the peer to take data.
//
// The library writes an answer's status line and headers, then its body, in two writes.
// The first write after a read is held back and leaves with the next write's bytes in one
// send: the client then gets its answer in one piece rather than two. Whatever is held
// leaves before the next read (an interim "100 Continue" reaches the client before its
// body is waited for) and at `flush`, which the owner calls once the answer is written.
//
// Owned by the worker serving the connection and used on that thread only; it does not
// own the socket. While a worker serves through one, extend_request_deadline moves that
// stream's deadline (large uploads get more time once their length is known).
#pragma once

#include "http/connection_scheduler.h"
#include "platform/stream_socket.h"

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace vantri {

class DeadlineStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    // Reads `connection` until its deadline; its peer is the one found when it was accepted.
    DeadlineStream(const PendingConnection& connection, std::chrono::milliseconds write_timeout);
    ~DeadlineStream() override;
    DeadlineStream(const DeadlineStream&) = delete;
    DeadlineStream& operator=(const DeadlineStream&) = delete;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return socket_; }

    void extend_deadline(std::chrono::milliseconds extra) { deadline_ += extra; }

    // Sends what is held back; false when the peer does not take it in the write time-out.
    bool flush();

private:
    std::chrono::milliseconds time_left() const;
    // One send of `held_` and then `data`, waiting for the peer only when it takes nothing
    // at once; the bytes sent, -1 on failure.
    long send_after_held(std::string_view data);

    platform::SocketHandle socket_;
    std::string peer_;
    int peer_port_;
    Clock::time_point deadline_;
    std::chrono::milliseconds write_timeout_;
    char buffer_[4096];
    std::size_t buffered_ = 0;
    std::size_t consumed_ = 0;
    std::string held_;
    bool hold_next_write_ = true;
};

// Gives the request being read on the calling worker `extra` more time; does nothing on
// a thread that serves no connection.
void extend_request_deadline(std::chrono::milliseconds extra);

}  // namespace vantri
