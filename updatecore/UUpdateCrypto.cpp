// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256, Ed25519 and base64 over libsodium.
#include "updatecore/UUpdateCrypto.h"

#include <sodium.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "base/UTrim.h"

#ifndef VELMORA_UPDATE_KEY
#error "VELMORA_UPDATE_KEY must be defined by the build"
#endif

namespace velmora::update {
namespace {

// Wraps libsodium for hashing files and for signing and verifying descriptions. Keys and
// signatures come in and go out as base64 text; they are decoded and their lengths checked here,
// because libsodium's signing calls take bare pointers to buffers of fixed size. The public
// functions that use libsodium reach InitSodium first, directly or through FromBase64, and its
// static runs the initialisation once. Unreadable files and unusable keys are reported by
// std::nullopt or false.
void InitSodium() {
    static const bool ready = sodium_init() >= 0;
    (void)ready;
}

std::string& TestKey() {
    // Created on first use, so it does not depend on the order in which other statics are set up;
    // empty means that no test key is set.
    static std::string key;
    return key;
}

std::string Hex(const unsigned char* bytes, size_t size) {
    // sodium_bin2hex also writes a closing zero: a 32-byte digest needs 65 characters, and
    // pop_back leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

} // namespace

std::string Sha256Hex(std::string_view bytes) {
    InitSodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return Hex(digest, sizeof digest);
}

std::optional<std::string> FileSha256Hex(const std::string& path) {
    InitSodium();
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file)
        return std::nullopt;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Reading in pieces of 65536 bytes keeps memory use the same for a file of any size.
    std::vector<unsigned char> buffer(1 << 16);
    size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0)
        crypto_hash_sha256_update(&state, buffer.data(), got);
    // fread returns 0 at the end of the file and on an error alike; without this test a half-read
    // file would get the hash of its first part.
    if (std::ferror(file.get()))
        return std::nullopt;
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return Hex(digest, sizeof digest);
}

std::string ToBase64(std::string_view bytes) {
    InitSodium();
    const size_t size = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string text(size, '\0');
    sodium_bin2base64(text.data(), size, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the closing zero: 32 bytes give 45, and the text keeps 44
    // characters.
    text.resize(size - 1);
    return text;
}

std::optional<std::string> FromBase64(std::string_view text) {
    InitSodium();
    text = TrimBlanks(text);
    // Base64 turns four characters into at most three bytes, so the text's own length is room
    // enough.
    std::string bytes(text.size(), '\0');
    size_t size = 0;
    const char* end = nullptr;
    // When given `end`, libsodium may stop at a foreign character and still report success;
    // comparing `end` with the end of the text refuses such a tail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), nullptr, &size, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(size);
    return bytes;
}

TKeyPair MakeKeyPair() {
    InitSodium();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    TKeyPair pair{ToBase64({reinterpret_cast<const char*>(pk), sizeof pk}),
                  ToBase64({reinterpret_cast<const char*>(sk), sizeof sk})};
    // sodium_memzero is not optimised away as a plain memset could be; the base64 copy in `pair`
    // remains for the caller.
    sodium_memzero(sk, sizeof sk);
    return pair;
}

std::optional<std::string> SignDetached(std::string_view message, std::string_view secretKeyBase64) {
    auto secret = FromBase64(secretKeyBase64);
    // crypto_sign_detached reads a fixed number of key bytes, so a shorter key would be read past
    // its end.
    if (!secret || secret->size() != crypto_sign_SECRETKEYBYTES)
        return std::nullopt;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                         message.size(), reinterpret_cast<const unsigned char*>(secret->data()));
    sodium_memzero(secret->data(), secret->size());
    return ToBase64({reinterpret_cast<const char*>(signature), sizeof signature});
}

bool VerifyDetached(std::string_view message, std::string_view signatureBase64,
                    std::string_view publicKeyBase64) {
    const auto signature = FromBase64(signatureBase64);
    const auto key = FromBase64(publicKeyBase64);
    // Both lengths must fit exactly, as the verification takes no sizes for the signature and the
    // key.
    if (!signature || !key || signature->size() != crypto_sign_BYTES ||
        key->size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                       reinterpret_cast<const unsigned char*>(key->data())) == 0;
}

std::string TrustedUpdateKey() {
    return TestKey().empty() ? std::string(VELMORA_UPDATE_KEY) : TestKey();
}

void SetTrustedUpdateKeyForTesting(std::string publicKeyBase64) {
    TestKey() = std::move(publicKeyBase64);
}

} // namespace velmora::update
