// Bytes from the operating system's secure random generator, for tokens and salts.
// Either fills the whole buffer or throws std::system_error; there is no weaker fallback.
#pragma once

#include <cstddef>

namespace vantri::platform {

void fill_secure_random(void* out, std::size_t size);

}  // namespace vantri::platform
