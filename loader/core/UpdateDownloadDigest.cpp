/*
 * Computes a file's SHA-256 with OpenSSL's EVP interface, reading the file in 64 KiB blocks and
 * turning the digest into lower-case hex. Every failure returns an empty string, which never
 * equals a 64-digit digest: a file that cannot be opened, a context that cannot be created or
 * initialised, a read error, or a failed final step.
 */
#include "UpdateDownloadDigest.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <memory>

#include <openssl/evp.h>

#include "util/UniqueResource.h"

namespace {

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string ToHex(const unsigned char* bytes, unsigned int length)
{
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(std::string::size_type{length} * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace

std::string UpdateDownloadSha256(const std::string& path)
{
    UniqueFile file(std::fopen(path.c_str(), "rb"));
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return std::string();
    }
    std::array<unsigned char, std::size_t{64} * 1024> buffer;
    for (;;) {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // fread returns 0 both at end of file and on a read error. The ferror check after the loop
        // tells the two apart, so a file whose read broke off is never reported as a complete
        // digest.
        if (count == 0) {
            break;
        }
        if (EVP_DigestUpdate(context.get(), buffer.data(), count) != 1) {
            return std::string();
        }
    }
    if (std::ferror(file.get()) != 0) {
        return std::string();
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        return std::string();
    }
    return ToHex(digest.data(), length);
}
