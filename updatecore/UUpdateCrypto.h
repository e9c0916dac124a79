// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 and Ed25519 (detached signatures) through libsodium, with base64 for keys and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::update {

// The lower-case hex SHA-256 of bytes, or of a file (std::nullopt when it cannot be read).
std::string Sha256Hex(std::string_view bytes);
std::optional<std::string> FileSha256Hex(const std::string& path);

std::string ToBase64(std::string_view bytes);
// std::nullopt when the text is not base64 (blanks around it are allowed).
std::optional<std::string> FromBase64(std::string_view text);

struct TKeyPair {
    std::string publicKey; // base64
    std::string secretKey; // base64
};
TKeyPair MakeKeyPair();

// The base64 detached signature of message; std::nullopt when the secret key is unusable.
std::optional<std::string> SignDetached(std::string_view message, std::string_view secretKeyBase64);
// True only when signatureBase64 is a valid signature of message by publicKeyBase64.
bool VerifyDetached(std::string_view message, std::string_view signatureBase64,
                    std::string_view publicKeyBase64);

// The public key the programs trust: built in from the build's VELMORA_UPDATE_KEY. Tests replace
// it with a key of their own (an empty text restores the built-in one).
std::string TrustedUpdateKey();
void SetTrustedUpdateKeyForTesting(std::string publicKeyBase64);

} // namespace velmora::update
