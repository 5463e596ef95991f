/*
 * Runs one thread that polls the output pipe, the server's exit descriptor and a wake pipe
 * together. A block goes to the tail first and then, while no link has been found, to the progress
 * watch and the link scan. stop() writes a byte to the wake pipe and joins the thread.
 */
#include "output_reader.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "access_link_scan.h"

namespace vantri::shell {

OutputReader::OutputReader(OutputTail& tail, StartupSilence& silence, Callbacks callbacks)
    : tail_(tail), silence_(silence), callbacks_(std::move(callbacks)) {}

OutputReader::~OutputReader() {
    stop();
    // Closed only after the join, since the thread polls wake_[0] until it ends.
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool OutputReader::start(int output_fd, int exit_fd) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) return false;
    thread_ = std::thread([this, output_fd, exit_fd] { run(output_fd, exit_fd); });
    return true;
}

void OutputReader::stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
    thread_.join();
}

void OutputReader::run(int output_fd, int exit_fd) {
    std::string scan;
    StartupWatch watch;
    bool found = false;
    bool server_ended = false;
    char block[4096];
    for (;;) {
        // poll skips a negative descriptor. The exit descriptor stays readable once the server has
        // ended, so it is dropped then; an exit_fd of -1 leaves the closing of the pipe as the
        // only end.
        pollfd fds[3] = {{output_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}, {server_ended ? -1 : exit_fd, POLLIN, 0}};
        // Once the server has ended, only what is already in the pipe is read.
        const int r = ::poll(fds, 3, server_ended ? 0 : -1);
        if (r < 0 && errno == EINTR) continue;
        // Looked at before the output, so a stop leaves at once and on_end is not called.
        if (fds[1].revents) return;
        if (r <= 0) break;
        if (fds[2].revents) server_ended = true;
        if (!fds[0].revents) continue;
        const auto n = ::read(output_fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::string_view bytes(block, static_cast<std::size_t>(n));
        tail_.append(bytes);
        if (!found) {
            const bool changed = watch.feed(bytes);
            silence_.heard(watch.moved());
            if (changed) callbacks_.on_progress(watch.progress());
            // Text gathers over the blocks, so a link split between two reads can still be matched
            // whole.
            scan.append(bytes);
            if (auto link = find_access_link(scan, false)) {
                found = true;
                scan.clear();
                callbacks_.on_link(std::move(*link));
            }
        }
    }
    if (!found) {
        if (auto link = find_access_link(scan, true)) callbacks_.on_link(std::move(*link));
    }
    callbacks_.on_end();
}

}  // namespace vantri::shell
