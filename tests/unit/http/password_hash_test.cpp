// Password hashing with the production parameters, verification of stored hashes, and the
// length rule of new passwords.
#include "http/password_hash.h"

#include "support/accounts.h"
#include "support/app_error_of.h"

#include <argon2.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

using namespace vantri;
using vantri::test::app_error_of;
using vantri::test::quick_password_hash;

namespace {

// The count is of copies, not bytes: repeat("口", 3) gives 3 characters in 9 bytes, which the
// length cases below depend on.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(PasswordHash, IsArgon2idWithTheProductionParametersAFreshSaltAndVerifies) {
    const std::string password = "口令Pässwort1";
    const std::string first = hash_password(password);
    // Unpadded base64 carries six bits a character, so 22 characters hold a 16-byte salt and 43
    // hold a 32-byte tag.
    static const std::regex encoded(R"(\$argon2id\$v=19\$m=65536,t=3,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");
    EXPECT_TRUE(std::regex_match(first, encoded)) << first;
    // Up to the salt there are 31 characters of variant, version and parameters; 22 of salt, one
    // dollar sign and 43 of tag bring it to 97.
    EXPECT_EQ(first.size(), 97u);
    EXPECT_TRUE(verify_password(first, password));
    EXPECT_FALSE(verify_password(first, "口令Pässwort2"));

    const std::string second = hash_password(password);
    // The first 53 characters are the 31 fixed ones and the 22 of salt. A difference in the tag
    // alone would not satisfy this.
    EXPECT_NE(second.substr(0, 53), first.substr(0, 53)) << "the salt repeats";
}

TEST(PasswordHash, StoredHashesVerifyWithTheParametersWrittenInThem) {
    // Made with m=8,t=1 instead of the production m=65536,t=3, so it verifies only when the
    // parameters are taken from the stored text.
    const std::string cheap = quick_password_hash("secret-one");
    EXPECT_TRUE(cheap.starts_with("$argon2id$v=19$m=8,t=1,p=1$")) << cheap;
    EXPECT_TRUE(verify_password(cheap, "secret-one"));
    EXPECT_FALSE(verify_password(cheap, "secret-two"));
    EXPECT_FALSE(verify_password(cheap, ""));
}

TEST(PasswordHash, EmptyForeignOrMangledHashesNeverVerify) {
    char argon2i[128];
    const unsigned char salt[16] = {1, 2, 3};
    // A well-formed hash of the right 10-byte password by another Argon2 variant, so a refusal is
    // due to the variant and not to the password.
    ASSERT_EQ(argon2i_hash_encoded(1, 8, 1, "secret-one", 10, salt, sizeof salt, 32, argon2i, sizeof argon2i), ARGON2_OK);
    std::string cut = quick_password_hash("secret-one");
    cut.pop_back();
    for (const std::string& stored : {std::string(), std::string(argon2i), cut, std::string("secret-one"),
                                      std::string("$argon2id$v=19$m=8,t=1,p=1$$")}) {
        EXPECT_FALSE(verify_password(stored, "secret-one")) << stored;
        EXPECT_FALSE(verify_password(stored, "")) << stored;
    }
}

TEST(PasswordLength, CountsCharactersFromEightToOneHundredTwentyEight) {
    const struct {
        std::string password;
        bool ok;
    } cases[] = {
        {"", false},
        {"1234567", false},
        {"12345678", true},
        {repeat("a", 128), true},
        {repeat("a", 129), false},
        {repeat("口", 3), false},   // 9 bytes, 3 characters
        {repeat("口", 8), true},
        {repeat("口", 50), true},   // 150 bytes
        {repeat("口", 129), false},
        {"1234567\xff", true},      // not UTF-8: every lead byte counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(password_length_ok(c.password), c.ok) << c.password.size() << " bytes";
        // The throwing form must agree with the boolean one on the same inputs; an empty string
        // here means that nothing was thrown.
        EXPECT_EQ(app_error_of([&] { require_password_length(c.password); }),
                  c.ok ? "" : "INVALID_PASSWORD 口令长度应为 8–128 个字符");
    }
}
