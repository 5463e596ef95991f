// The test's Ed25519 signer of update manifests, through OpenSSL (Linux only: the
// Windows build links no OpenSSL, and the update tests that sign run on Linux).
#include "support/update_kit.h"

#include "core/text/canonical_json.h"
#include "support/files.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace vantri::test {

namespace {

std::string base64(const unsigned char* data, std::size_t size) {
    // Base64 takes 4 characters for every 3 bytes begun, and EVP_EncodeBlock adds a closing NUL,
    // hence the 1. For 32 bytes that is 4 * 11 + 1 = 45, which the resize cuts to the 44 reported.
    std::string out(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

}  // namespace

UpdateSigner::UpdateSigner() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1) {
        // Freed before the throw, as the destructor does not run for an object whose constructor
        // throws. A null context is accepted here.
        EVP_PKEY_CTX_free(ctx);
        throw std::runtime_error("Ed25519 key generation failed");
    }
    EVP_PKEY_CTX_free(ctx);
}

UpdateSigner::~UpdateSigner() { EVP_PKEY_free(key_); }

std::string UpdateSigner::public_key_base64() const {
    unsigned char raw[32];
    // Goes in as the room in raw and comes back as the number of bytes written.
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key_, raw, &size) != 1) throw std::runtime_error("no raw public key");
    return base64(raw, size);
}

void UpdateSigner::write_public_key(const std::filesystem::path& file) const {
    // The key stands between two spaces and a newline, so a reader has to strip white space.
    write_file(file, "  " + public_key_base64() + "\n");
}

nlohmann::json UpdateSigner::sign(nlohmann::json manifest) const {
    // The signature covers the manifest as passed in, before "signature" is set on this function's
    // own copy.
    const std::string text = signing_text(manifest);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    // Ed25519 does its own hashing, so the digest argument must be null and the whole text goes
    // through a single EVP_DigestSign call. The chain stops at the first failure, a null context
    // included.
    const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_) == 1 &&
                    EVP_DigestSign(ctx, signature, &size, reinterpret_cast<const unsigned char*>(text.data()),
                                   text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("signing failed");
    manifest["signature"] = base64(signature, size);
    return manifest;
}

}  // namespace vantri::test
