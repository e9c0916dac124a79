// SPDX-License-Identifier: GPL-3.0-or-later
// Detached signatures, keys and hashes of the update files.
#include <gtest/gtest.h>

#include "updatecore/UUpdateCrypto.h"

using namespace velmora;
using namespace velmora::update;

// Signs a short message with a fresh key pair and checks that verification fails once the message,
// the signature or the public key is changed. It then checks the hash helper against a fixed
// digest and swaps the trusted update key, which has to be cleared again to bring the built-in one
// back.
TEST(UpdateCrypto, OnlyTheExactSignedBytesVerifyWithTheRightKey) {
    const TKeyPair pair = MakeKeyPair();
    const TKeyPair other = MakeKeyPair();
    const std::string message = "[Version]\nVer=3.2\n";
    const auto signature = SignDetached(message, pair.secretKey);
    ASSERT_TRUE(signature);
    EXPECT_TRUE(VerifyDetached(message, *signature, pair.publicKey));
    // A line break behind the signature text is tolerated, while a single added space in the
    // message is not.
    EXPECT_TRUE(VerifyDetached(message, *signature + "\n", pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message + " ", *signature, pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message, *signature, other.publicKey));
    EXPECT_FALSE(VerifyDetached(message, "", pair.publicKey));
    EXPECT_FALSE(VerifyDetached(message, "not base64!", pair.publicKey));
    // Valid base64, but it decodes to three bytes where a public key has 32.
    EXPECT_FALSE(VerifyDetached(message, *signature, "AAAA"));
    EXPECT_FALSE(SignDetached(message, pair.publicKey));
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The built-in key is a usable public key; a test key replaces it until cleared.
    EXPECT_EQ(FromBase64(TrustedUpdateKey())->size(), 32u);
    SetTrustedUpdateKeyForTesting(pair.publicKey);
    EXPECT_EQ(TrustedUpdateKey(), pair.publicKey);
    SetTrustedUpdateKeyForTesting({});
    EXPECT_NE(TrustedUpdateKey(), pair.publicKey);
}
