/*
 * Hashes through CNG with one shared algorithm provider and a separate hash object for each
 * hasher. The constructor takes the object size from the provider, allocates that memory and
 * creates the hash in it; update and finish then work on that handle.
 */
#include "platform/sha256_hasher.h"

#include <windows.h>
#include <bcrypt.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace vantri::platform {

namespace {

// The algorithm provider is opened once and shared by every hash for the process's life;
// CNG allows that from any thread.
struct Sha256Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    ULONG object_size = 0;
    Sha256Provider() {
        ULONG written = 0;
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
            !BCRYPT_SUCCESS(BCryptGetProperty(handle, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&object_size),
                                              sizeof object_size, &written, 0))) {
            // A null handle is the one sign of failure, and the constructor tests it before using
            // the provider.
            handle = nullptr;
        }
    }
};

const Sha256Provider& provider() {
    // Initialised on the first call, with the language guaranteeing that concurrent first callers
    // wait for it. A failed opening is kept too, so later hashers also throw.
    static const Sha256Provider shared;
    return shared;
}

}  // namespace

struct Sha256Hasher::State {
    std::vector<UCHAR> object;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The destructor body runs before the members are destroyed, so the hash is gone before the
    // memory it lives in is released. That memory must not be resized while the hash exists.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    const Sha256Provider& algorithm = provider();
    if (!algorithm.handle) throw std::runtime_error("SHA-256 初始化失败");
    state_->object.resize(algorithm.object_size);
    if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.handle, &state_->hash, state_->object.data(),
                                         static_cast<ULONG>(state_->object.size()), nullptr, 0, 0))) {
        state_->hash = nullptr;
        throw std::runtime_error("SHA-256 初始化失败");
    }
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    // BCryptHashData takes a non-const pointer although it only reads the input.
    auto* p = static_cast<unsigned char*>(const_cast<void*>(data));
    while (size > 0) {
        // Lengths are 32-bit here, so larger input goes in as consecutive pieces, which gives the
        // same digest. A size of zero makes no call.
        const ULONG piece = size > std::numeric_limits<ULONG>::max() ? std::numeric_limits<ULONG>::max()
                                                                      : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptHashData(state_->hash, p, piece, 0))) throw std::runtime_error("SHA-256 计算失败");
        p += piece;
        size -= piece;
    }
}

std::array<unsigned char, 32> Sha256Hasher::finish() {
    std::array<unsigned char, 32> digest{};
    if (!BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
        throw std::runtime_error("SHA-256 计算失败");
    }
    return digest;
}

}  // namespace vantri::platform
