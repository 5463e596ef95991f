#include "platform/secure_random.h"

#include <cerrno>
#include <system_error>

#include <sys/random.h>

namespace vantri::platform {

void fill_secure_random(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // getrandom returns at most 33,554,431 bytes per call and may return fewer
        // when a signal arrives, so keep asking until the buffer is full.
        ssize_t got = getrandom(p, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        p += got;
        size -= static_cast<std::size_t>(got);
    }
}

}  // namespace vantri::platform
