/*
 * Checks downloaded updates with OpenSSL. VerifySignature tests a detached Ed25519 signature
 * against a public key given as base64 of its raw 32 bytes or as PEM, using Base64Decode and
 * LoadPublicKey, and any decoding failure ends in FALSE. The SHA-256 helpers hash a file's whole
 * content as lower-case hex for comparison with an expected digest. IsPlainFileName tests that a
 * name is a single path component.
 */
#include "updater/core/Verify.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/Text.h"
#include "platform/UniqueFd.h"

namespace kestrin {

namespace {

// Decodes base64; nullopt-like empty result with `ok` FALSE on bad input.
std::string Base64Decode(const std::string& text, bool& ok) {
    // Whitespace is dropped first so line-wrapped base64 still decodes; what remains must be a
    // non-empty multiple of 4 characters.
    std::string clean;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c)))
            clean += c;
    }
    ok = false;
    if (clean.empty() || clean.size() % 4 != 0)
        return {};
    std::vector<unsigned char> out(clean.size() / 4 * 3 + 1);
    int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()),
                                 static_cast<int>(clean.size()));
    if (length < 0)
        return {};
    // EVP_DecodeBlock counts 3 bytes per 4 characters including '=' padding, so the padding is
    // subtracted: 44 characters ending in one '=' decode to 33, less 1, giving a key's 32 bytes,
    // and 88 ending in "==" give a signature's 64.
    std::size_t padding = 0;
    if (clean.size() >= 1 && clean.back() == '=')
        ++padding;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=')
        ++padding;
    ok = true;
    return std::string(reinterpret_cast<char*>(out.data()),
                       static_cast<std::size_t>(length) - padding);
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

PKey LoadPublicKey(const std::string& text) {
    std::string trimmed = bv::TrimBlanks(text, bv::kBlanksAndLineEnds);
    if (trimmed.rfind("-----BEGIN", 0) == 0) {
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(
            BIO_new_mem_buf(trimmed.data(), static_cast<int>(trimmed.size())), BIO_free);
        EVP_PKEY* key = bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        // A PEM key of any other type is refused, so only Ed25519 keys reach the verifier.
        if (key && EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
            EVP_PKEY_free(key);
            key = nullptr;
        }
        return PKey(key, EVP_PKEY_free);
    }
    bool ok = false;
    std::string raw = Base64Decode(trimmed, ok);
    if (!ok || raw.size() != 32)
        return PKey(nullptr, EVP_PKEY_free);
    return PKey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                            reinterpret_cast<const unsigned char*>(raw.data()),
                                            raw.size()),
                EVP_PKEY_free);
}

} // namespace

bool VerifySignature(const std::string& data, const std::string& signature,
                     const std::string& publicKey) {
    PKey key = LoadPublicKey(publicKey);
    if (!key)
        return false;
    std::string raw = signature;
    // Exactly 64 bytes are taken as a raw signature without decoding; any other length is read as
    // base64, which must then decode to 64 bytes.
    if (raw.size() != 64) {
        bool ok = false;
        raw = Base64Decode(signature, ok);
        if (!ok || raw.size() != 64)
            return false;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    // Ed25519 is verified in one shot: the digest argument is null and EVP_DigestVerify gets the
    // whole data at once, with no update calls.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(raw.data()),
                            raw.size(), reinterpret_cast<const unsigned char*>(data.data()),
                            data.size()) == 1;
}

std::string Sha256OfFile(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO, and O_CLOEXEC keeps the descriptor out of
    // any program started later.
    bv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    return fd.valid() ? Sha256OfDescriptor(fd.get()) : std::string();
}

std::string Sha256OfDescriptor(int fd) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(65536);
    for (off_t offset = 0;;) {
        // pread at an explicit offset reads from the start whatever the descriptor's position and
        // leaves that position unchanged; an interrupted read is retried.
        ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {};
        if (got == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(got));
        offset += got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return {};
    static const char* kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

bool FileMatchesSha256(int fd, const std::string& expected) {
    // The expected digest is trimmed and lower-cased to match the hex output, then must be exactly
    // 64 characters, the hex length of 32 digest bytes.
    std::string wanted = bv::ToLower(bv::TrimBlanks(expected, bv::kBlanksAndLineEnds));
    if (wanted.size() != 64)
        return false;
    std::string actual = Sha256OfDescriptor(fd);
    return !actual.empty() && actual == wanted;
}

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        // Bytes from 0x80 up pass, so non-ASCII names are allowed; a name such as "../x" fails on
        // its '/'.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

} // namespace kestrin
