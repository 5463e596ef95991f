/*
 * Fills the buffer from the system's preferred generator, piece by piece, and throws at the first
 * failure.
 */
#include "platform/secure_random.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <system_error>

namespace vantri::platform {

void fill_secure_random(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // The call takes a 32-bit length, so a 5 GiB request is served as 4,294,967,295 bytes and
        // then 1,073,741,825.
        const ULONG piece = size > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                                      : static_cast<ULONG>(size);
        const NTSTATUS status = BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status)) {
            throw std::system_error(static_cast<int>(status), std::system_category(), "BCryptGenRandom");
        }
        p += piece;
        size -= piece;
    }
}

}  // namespace vantri::platform
