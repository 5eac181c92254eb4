#pragma once

#include <cstddef>
#include <string>

// Signed updates. An installation that carries a public key (configuration key info_update_key) accepts
// an update only when update.ini comes with a detached Ed25519 signature over its exact bytes, served
// beside it as update.ini.sig: the 64-byte signature in base64 on one line.

constexpr const char* kUpdateSignatureFile = "update.ini.sig";
constexpr std::size_t kUpdatePublicKeySize = 32;
constexpr std::size_t kUpdateSignatureSize = 64;

// Base64 with the standard alphabet and "=" padding, as OpenSSL and base64(1) write it.
std::string EncodeBase64(const std::string& bytes);
// Strict: the length is a multiple of four, padding only at the end, no other character (no blanks, no
// line breaks). False, with bytes unchanged, for anything else.
bool DecodeBase64(const std::string& text, std::string& bytes);

// The 32 raw bytes of a public key written as info_update_key holds it. False when the text is not the
// base64 of exactly 32 bytes.
bool DecodeUpdatePublicKey(const std::string& text, std::string& key);

enum class SignatureCheck
{
    Valid,
    NotBase64,   // the signature file is not one line of base64
    WrongLength, // it decodes, but not to 64 bytes
    Mismatch,    // a signature of other bytes or by another key
};

// Checks the text of update.ini.sig (one line; a trailing line end is allowed) over message with the raw
// 32-byte public key, using OpenSSL's Ed25519.
SignatureCheck VerifyUpdateSignature(const std::string& publicKey, const std::string& message,
                                     const std::string& signatureText);

// The reason in a few words, for the log line of a refused update.
const char* DescribeSignatureCheck(SignatureCheck check);
