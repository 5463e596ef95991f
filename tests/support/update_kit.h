// What the update tests build their releases from: an Ed25519 key pair made for the test
// (its public half in the form the verification tool reads), signed manifests of release
// 1.0.3 for a given package, zip archives with chosen entries (support/zip_fixture.h),
// the verification tool and its interpreter, and small executable scripts.
#pragma once

#include "support/zip_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

typedef struct evp_pkey_st EVP_PKEY;

namespace vantri::test {

inline constexpr std::int64_t kNextBuild = 202611190001;

class UpdateSigner {
public:
    UpdateSigner();  // a fresh key pair
    ~UpdateSigner();
    UpdateSigner(const UpdateSigner&) = delete;
    UpdateSigner& operator=(const UpdateSigner&) = delete;

    // Base64 of the raw 32-byte public key.
    std::string public_key_base64() const;
    void write_public_key(const std::filesystem::path& file) const;

    // The manifest with "signature" set over its canonical text.
    nlohmann::json sign(nlohmann::json manifest) const;

private:
    EVP_PKEY* key_ = nullptr;
};

// An unsigned manifest of version 1.0.3, build kNextBuild, this build's platform
// (kUpdatePlatform), channel stable, describing `package` as served from `url`.
nlohmann::json release_manifest(const std::string& url, const std::string& package);

void write_executable(const std::filesystem::path& file, const std::string& text);

// tools/verify_update.py of this source tree.
std::filesystem::path verifier_script();

// The interpreter to run it with: a stand-in written into `bin` (support/stand_in.h) that
// runs Debian's python3, counting its runs in `count` when given.
std::string verifier_python(const std::filesystem::path& bin, const std::filesystem::path& count = {});

}  // namespace vantri::test
