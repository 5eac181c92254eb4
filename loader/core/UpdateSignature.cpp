/*
 * Base64 coding and Ed25519 checking for signed updates. VerifyUpdateSignature strips one line end
 * from the signature text, decodes it with the strict DecodeBase64 and checks both sizes. It then
 * lets OpenSSL verify the raw signature over the message bytes with the raw public key.
 * DecodeUpdatePublicKey uses the same decoder for info_update_key, and each refusal maps to a
 * SignatureCheck that DescribeSignatureCheck turns into a log phrase.
 */
#include "UpdateSignature.h"

#include <memory>

#include <openssl/evp.h>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kAlphabet for one character; any character outside the alphabet, blanks and line
// breaks included, gives -1 and fails the decode.
int AlphabetIndex(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Deleters that let unique_ptr free the OpenSSL key and context on every return path.
struct KeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The signature file holds one line; a line end after it (as an editor or echo leaves) is not part of it.
std::string WithoutLineEnd(std::string text)
{
    // Only one trailing LF, optionally preceded by CR, is removed; a second line end or trailing
    // blanks stay and then fail decoding.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
    }
    return text;
}

} // namespace

std::string EncodeBase64(const std::string& bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = bytes.size() - i < 3 ? bytes.size() - i : 3;
        unsigned long group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group <<= 8;
            if (j < count) {
                group |= static_cast<unsigned char>(bytes[i + j]);
            }
        }
        for (std::size_t j = 0; j < 4; ++j) {
            // count is the number of real bytes in the group, so count+1 characters carry data and
            // the rest are '='; the single byte 0x4D gives group 0x4D0000, hence "TQ==".
            text += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return text;
}

bool DecodeBase64(const std::string& text, std::string& bytes)
{
    // An empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) {
        return false;
    }
    std::string decoded;
    decoded.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool bLast = i + 4 == text.size();
        unsigned long group = 0;
        std::size_t padding = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = text[i + j];
            int value = 0;
            if (c == '=') {
                // Padding only in the last group, only in its last two places, and nothing after it.
                if (!bLast || j < 2) {
                    return false;
                }
                ++padding;
            } else {
                value = AlphabetIndex(c);
                // padding != 0 refuses a letter after '=', as in "QQ=A".
                if (value < 0 || padding != 0) {
                    return false;
                }
            }
            // A padding place adds six zero bits, so the group always holds 24 bits before bytes
            // are taken from its top.
            group = (group << 6) | static_cast<unsigned long>(value);
        }
        // Bits below the last whole byte must be zero, or two texts would decode to the same bytes.
        if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0)) {
            return false;
        }
        // One '=' leaves two bytes and two leave one: "TQ==" gives group 0x4D0000 and yields the
        // single byte 0x4D.
        for (std::size_t j = 0; j < 3 - padding; ++j) {
            decoded += static_cast<char>((group >> (16 - 8 * j)) & 0xFF);
        }
    }
    bytes = std::move(decoded);
    return true;
}

bool DecodeUpdatePublicKey(const std::string& text, std::string& key)
{
    std::string bytes;
    // A well-formed base64 of 31 or 33 bytes is refused just like malformed text.
    if (!DecodeBase64(text, bytes) || bytes.size() != kUpdatePublicKeySize) {
        return false;
    }
    key = std::move(bytes);
    return true;
}

SignatureCheck VerifyUpdateSignature(const std::string& publicKey, const std::string& message,
                                     const std::string& signatureText)
{
    std::string signature;
    if (!DecodeBase64(WithoutLineEnd(signatureText), signature)) {
        return SignatureCheck::NotBase64;
    }
    if (signature.size() != kUpdateSignatureSize) {
        return SignatureCheck::WrongLength;
    }
    // A key of the wrong size is reported as Mismatch, as there is no separate outcome for it.
    if (publicKey.size() != kUpdatePublicKeySize) {
        return SignatureCheck::Mismatch;
    }
    std::unique_ptr<EVP_PKEY, KeyFree> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.data()), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no separate digest is named.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return SignatureCheck::Mismatch;
    }
    // Only a result of 1 counts as valid; any other result, errors included, is Mismatch.
    const int result =
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return result == 1 ? SignatureCheck::Valid : SignatureCheck::Mismatch;
}

const char* DescribeSignatureCheck(SignatureCheck check)
{
    switch (check) {
    case SignatureCheck::Valid:
        return "signature valid";
    case SignatureCheck::NotBase64:
        return "update.ini.sig is not one line of base64";
    case SignatureCheck::WrongLength:
        return "update.ini.sig does not hold a 64-byte signature";
    case SignatureCheck::Mismatch:
        return "the signature does not match update.ini and info_update_key";
    }
    // Reached only for a value outside the four enumerators, such as one cast from an integer.
    return "signature not checked";
}
