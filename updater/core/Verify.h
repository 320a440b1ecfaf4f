#pragma once
// What makes a download trustworthy: the manifest's detached Ed25519
// signature and each file's SHA-256 named in the manifest.
#include <string>

namespace kestrin {

// The public key the program trusts when no setting names another: base64
// of the 32 raw bytes of an Ed25519 key. Its private half is held by whoever
// signs the program's releases and is not part of the sources.
inline constexpr const char* kDefaultUpdatePublicKey =
    "ksW/mGRjGgMN3f3PrAWMlRo1vjzzfx2+WByJZZEAZZU=";

// TRUE when `signature` (64 raw bytes, or their base64 text) is a valid
// Ed25519 signature of `data` by `publicKey` (base64 of 32 raw bytes, or a
// PEM public key). Any malformed input is FALSE.
bool VerifySignature(const std::string& data, const std::string& signature,
                     const std::string& publicKey);

// Lower-case hex SHA-256 of a file's bytes; empty when it cannot be read.
std::string Sha256OfFile(const std::string& path);

// The same of an open file, read from its start.
std::string Sha256OfDescriptor(int fd);

// TRUE when `expected` (hex, any case) names the SHA-256 of the open file.
bool FileMatchesSha256(int fd, const std::string& expected);

// A single plain file name: not empty, not "." or "..", no "/" or "\", no
// control characters.
bool IsPlainFileName(const std::string& name);

} // namespace kestrin
