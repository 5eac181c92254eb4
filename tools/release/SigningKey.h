#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace zrel {

// The operator's Ed25519 private key that signs update.ini. It lives in a PEM file (PKCS #8) that only
// its owner may read; its bytes are never printed or logged, only the public key is.
class SigningKey
{
public:
    // A new random key; false when OpenSSL cannot make one.
    static bool Generate(SigningKey& key, std::string& error);
    // Reads a key file written by Write; false for a missing or unreadable file or a key of another kind.
    static bool Load(const std::string& path, SigningKey& key, std::string& error);

    // Writes the key to a new file of mode 0600. An existing file (or link) is never overwritten; a file
    // that could not be written completely is removed.
    bool Write(const std::string& path, std::string& error) const;

    // The 32-byte public key in base64: the value info_update_key takes.
    std::string PublicKeyBase64() const;
    // The 64-byte signature of message; empty when OpenSSL fails.
    std::string Sign(const std::string& message) const;

private:
    std::shared_ptr<EVP_PKEY> m_pKey;
};

} // namespace zrel
