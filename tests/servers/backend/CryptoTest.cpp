// Password hashes: the decoy a sign-in checks against when no account has the e-mail.
#include <gtest/gtest.h>
#include <sodium.h>

#include "servers/backend/Crypto.h"

namespace vel::backend::test {
namespace {

TEST(DecoyHash, HasTheLimitsAndShapeOfARealHashAndMatchesNoPassword) {
    ASSERT_TRUE(InitCrypto());
    for (PasswordHashSettings s : {PasswordHashSettings{}, PasswordHashSettings::Minimum()}) {
        SCOPED_TRACE(s.memLimit);
        const std::string decoy = DecoyHash(s);
        // The library reads its limits back as the ones asked for: a check costs the same.
        EXPECT_EQ(crypto_pwhash_argon2id_str_needs_rehash(decoy.c_str(), s.opsLimit, s.memLimit), 0) << decoy;
        EXPECT_NE(DecoyHash(s), decoy);
        if (s.memLimit == PasswordHashSettings::Minimum().memLimit) {
            const std::string real = HashPassword("correct horse", s);
            ASSERT_FALSE(real.empty());
            EXPECT_EQ(decoy.size(), real.size());
            EXPECT_EQ(decoy.substr(0, decoy.rfind('$', decoy.rfind('$') - 1)),
                      real.substr(0, real.rfind('$', real.rfind('$') - 1)));
            EXPECT_TRUE(VerifyPassword("correct horse", real));
            EXPECT_FALSE(VerifyPassword("correct horse", decoy));
            EXPECT_FALSE(VerifyPassword("", decoy));
        }
    }
}

} // namespace
} // namespace vel::backend::test
