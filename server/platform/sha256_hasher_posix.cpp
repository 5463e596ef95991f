/*
 * Runs the hash through one libcrypto digest context, which the constructor prepares, update feeds
 * and finish closes. The context lives in the hidden state, so it is freed with the hasher.
 */
#include "platform/sha256_hasher.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vantri::platform {

struct Sha256Hasher::State {
    struct Free {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};
};

Sha256Hasher::Sha256Hasher() : state_(std::make_unique<State>()) {
    // A throw here still frees the context, because state_ is already built and is destroyed
    // during unwinding.
    if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 初始化失败");
    }
}

Sha256Hasher::~Sha256Hasher() = default;

void Sha256Hasher::update(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) throw std::runtime_error("SHA-256 计算失败");
}

std::array<unsigned char, 32> Sha256Hasher::finish() {
    std::array<unsigned char, 32> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state_->ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
        throw std::runtime_error("SHA-256 计算失败");
    }
    return digest;
}

}  // namespace vantri::platform
