// SHA-256 (FIPS 180-4) from the operating system's cryptography: libcrypto on Linux, CNG
// on Windows. Bytes are fed in any number of pieces, then `finish` gives the digest once;
// a failure of the underlying library throws std::runtime_error.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace vantri::platform {

class Sha256Hasher {
public:
    Sha256Hasher();
    ~Sha256Hasher();
    Sha256Hasher(const Sha256Hasher&) = delete;
    Sha256Hasher& operator=(const Sha256Hasher&) = delete;

    void update(const void* data, std::size_t size);
    std::array<unsigned char, 32> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace vantri::platform
