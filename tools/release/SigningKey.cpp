/*
 * Holds one Ed25519 key in an OpenSSL key object that is shared among copies of a SigningKey.
 * Generate or Load fills that key, and both leave the target untouched when they fail. Write,
 * PublicKeyBase64 and Sign then read the key. Each OpenSSL object is freed by a unique_ptr
 * deleter. Write puts the encoded private key into a memory BIO and wipes that buffer on every
 * path after encoding succeeds.
 */
#include "SigningKey.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "FileBytes.h"
#include "UpdateSignature.h"
#include "util/UniqueResource.h"

namespace zrel {

namespace {

struct BioFree
{
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct KeyContextFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reads only the oldest queued error and removes it from the queue. When the queue is empty it
// returns generic text. A longer message is cut to fit the 256-byte buffer.
std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    if (code == 0) {
        return "OpenSSL failed";
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

std::shared_ptr<EVP_PKEY> Wrap(EVP_PKEY* key)
{
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

} // namespace

// key.m_pKey is assigned only after both keygen steps return 1, so a failed call leaves the
// caller's key as it was.
bool SigningKey::Generate(SigningKey& key, std::string& error)
{
    std::unique_ptr<EVP_PKEY_CTX, KeyContextFree> context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    EVP_PKEY* generated = nullptr;
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &generated) != 1) {
        error = "cannot make a key: " + OpenSslError();
        return false;
    }
    key.m_pKey = Wrap(generated);
    return true;
}

bool SigningKey::Load(const std::string& path, SigningKey& key, std::string& error)
{
    std::unique_ptr<BIO, BioFree> file(BIO_new_file(path.c_str(), "r"));
    if (!file) {
        error = "cannot read the key file " + path + ": " + std::strerror(errno);
        return false;
    }
    // No password callback: a key file protected by a pass phrase is not one this tool wrote.
    std::shared_ptr<EVP_PKEY> loaded = Wrap(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    // A null read and a key of another type share one message. The error queue is cleared so that
    // its leftover entries do not surface in a later OpenSslError.
    if (!loaded || EVP_PKEY_get_id(loaded.get()) != EVP_PKEY_ED25519) {
        ERR_clear_error();
        error = path + " is not an Ed25519 private key written by zanthora-release keygen";
        return false;
    }
    key.m_pKey = std::move(loaded);
    return true;
}

bool SigningKey::Write(const std::string& path, std::string& error) const
{
    // The key is encoded into memory, unencrypted (no cipher, no pass phrase), before any file is
    // created, so a failed encoding leaves nothing on disk.
    std::unique_ptr<BIO, BioFree> memory(BIO_new(BIO_s_mem()));
    if (!memory || PEM_write_bio_PrivateKey(memory.get(), m_pKey.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
        error = "cannot encode the key: " + OpenSslError();
        return false;
    }
    char* data = nullptr;
    // data points into the BIO's own buffer. It stays valid until memory is freed at return, which
    // is why every path wipes it before then.
    const long size = BIO_get_mem_data(memory.get(), &data);
    // O_EXCL with O_CREAT also refuses a symbolic link in the key's place, dangling or not.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        error = errno == EEXIST ? path + " exists; a key file is never overwritten"
                                : "cannot create " + path + ": " + std::strerror(errno);
        OPENSSL_cleanse(data, static_cast<std::size_t>(size));
        return false;
    }
    // The mode asked for above is narrowed by the umask but never widened; make it exactly owner-only.
    const bool bWritten = ::fchmod(fd.get(), 0600) == 0 &&
                          WriteAllToFd(fd.get(), data, static_cast<std::size_t>(size)) && ::fsync(fd.get()) == 0;
    // errno is saved here because OPENSSL_cleanse and the close that follow may change it.
    const int writeErrno = errno;
    OPENSSL_cleanse(data, static_cast<std::size_t>(size));
    // A failed close also counts as a failed write. The partial file is removed so that it is not
    // later loaded or reported as existing by EEXIST.
    if (!fd.close() || !bWritten) {
        ::unlink(path.c_str());
        error = "cannot write " + path + ": " + std::strerror(writeErrno);
        return false;
    }
    return true;
}

std::string SigningKey::PublicKeyBase64() const
{
    unsigned char raw[kUpdatePublicKeySize];
    std::size_t length = sizeof(raw);
    // Any failure, or a raw key of another length, gives an empty string, so callers must check
    // for empty.
    if (!m_pKey || EVP_PKEY_get_raw_public_key(m_pKey.get(), raw, &length) != 1 || length != sizeof(raw)) {
        return std::string();
    }
    return EncodeBase64(std::string(reinterpret_cast<const char*>(raw), length));
}

std::string SigningKey::Sign(const std::string& message) const
{
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    unsigned char signature[kUpdateSignatureSize];
    std::size_t length = sizeof(signature);
    // Ed25519 signs in one shot with no separate digest, hence the null digest type. A signature
    // of any length other than kUpdateSignatureSize is treated as failure and gives an empty
    // string.
    if (!m_pKey || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_pKey.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1 ||
        length != sizeof(signature)) {
        return std::string();
    }
    return std::string(reinterpret_cast<const char*>(signature), length);
}

} // namespace zrel
