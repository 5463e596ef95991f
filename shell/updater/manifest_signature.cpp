/*
 * Checks a manifest in a fixed order: signature member, key, both decodings, key loading and last
 * the Ed25519 verification, the first failure giving the reason. decode_base64_exact turns both
 * texts into raw bytes, and load_public_key makes the key object that OpenSSL verifies with. The
 * OpenSSL objects sit in unique_ptr aliases, so an early return frees what was made.
 */
#include "shell/updater/manifest_signature.h"

#include "core/text/canonical_json.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

namespace vantri::updater {

namespace {

template <auto Free>
struct Deleter {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using Params = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

// The builder only refers to the bytes of `raw` until OSSL_PARAM_BLD_to_param copies them, so
// `raw` must stay alive up to there. A failed step gives a null key.
Pkey load_public_key(const std::string& raw) {
    ParamBuilder builder(OSSL_PARAM_BLD_new());
    if (!builder || OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, raw.data(), raw.size()) != 1) {
        return nullptr;
    }
    Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) return nullptr;
    return Pkey(key);
}

}  // namespace

bool decode_base64_exact(const std::string& text, std::string& out, std::size_t n) {
    out.assign(n, '\0');
    int got = 0;
    Bio chain(BIO_new(BIO_f_base64()));
    BIO* source = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (chain && source != nullptr) {
        BIO_set_flags(chain.get(), BIO_FLAGS_BASE64_NO_NL);
        // The push makes the source part of the chain, which then frees both. Clearing `source`
        // turns the BIO_free below into a no-op; if the filter could not be made, that call frees
        // the source instead.
        BIO_push(chain.get(), source);
        source = nullptr;
        if (n > 0) got = BIO_read(chain.get(), out.data(), static_cast<int>(n));
    }
    BIO_free(source);
    // A failed read leaves `out` empty and a short one drops the unused zero bytes, so the caller
    // can report the real count: a 20-byte key is reported as 20.
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out.size() == n;
}

bool verify_manifest_signature(const nlohmann::json& manifest, const std::string& public_key_base64,
                               std::string& reason) {
    // Presence is tested before indexing because operator[] on a const object requires the key to
    // exist, and the type because get<std::string> throws on others.
    if (!manifest.is_object() || !manifest.contains("signature") || !manifest["signature"].is_string()) {
        reason = "更新验签：清单缺少 signature 字段";
        return false;
    }
    if (public_key_base64.empty()) {
        reason = "更新验签：未提供公钥";
        return false;
    }
    std::string signature;
    if (!decode_base64_exact(manifest["signature"].get<std::string>(), signature, 64)) {
        reason = "更新验签：signature 不是有效的 64 字节 base64（实际 " + std::to_string(signature.size()) + "）";
        return false;
    }
    std::string raw_key;
    if (!decode_base64_exact(public_key_base64, raw_key, 32)) {
        reason = "更新验签：公钥不是有效的 32 字节 base64（实际 " + std::to_string(raw_key.size()) + "）";
        return false;
    }
    const std::string text = signing_text(manifest);
    const Pkey key = load_public_key(raw_key);
    if (!key) {
        reason = "更新验签：Ed25519 公钥加载失败";
        return false;
    }
    const MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so the digest argument is null and the whole text goes
    // through the one-shot call. Only a result of 1 is success; errors can be negative.
    const bool valid =
        ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    if (!valid) reason = "更新验签：Ed25519 签名不匹配";
    return valid;
}

}  // namespace vantri::updater
