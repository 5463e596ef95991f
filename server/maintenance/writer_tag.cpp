/*
 * Builds tags from the process id and an atomic counter, and recognises their form.
 */
#include "maintenance/writer_tag.h"

#include "core/text/ascii_text.h"
#include "platform/process_info.h"

#include <atomic>
#include <cstdint>

namespace vantri {

namespace {

std::atomic<std::uint64_t> writer_counter{0};

}  // namespace

std::string next_writer_tag() {
    // The increment is one atomic step, so threads calling together get different numbers; the
    // first is 1.
    return std::to_string(platform::current_process_id()) + "-" + std::to_string(++writer_counter);
}

bool is_writer_tag(std::string_view text) {
    const std::size_t dash = text.find('-');
    return dash != std::string_view::npos && ascii_digits(text.substr(0, dash)) && ascii_digits(text.substr(dash + 1));
}

}  // namespace vantri
