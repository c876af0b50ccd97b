/*
 * Wraps libsodium for random tokens, digests, password hashes and secret comparison. InitCrypto
 * must succeed before the other functions are used. A string from HashPassword carries its own
 * salt and limits, so VerifyPassword needs no settings and older hashes still verify after the
 * settings change.
 */
#include "servers/backend/Crypto.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace vel::backend {

PasswordHashSettings PasswordHashSettings::Minimum() {
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

// sodium_init returns 1 when already initialised, so repeated calls also count as success.
bool InitCrypto() { return sodium_init() >= 0; }

namespace {
std::string Hex(const unsigned char* data, size_t n) {
    // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and pop_back
    // leaves 64.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.pop_back();
    return out;
}
} // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    randombytes_buf(buf.data(), buf.size());
    std::string out = Hex(buf.data(), buf.size());
    sodium_memzero(buf.data(), buf.size());
    return out;
}

std::string DigestHex(std::string_view text) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    return Hex(out, sizeof out);
}

std::string HashPassword(std::string_view password, const PasswordHashSettings& s) {
    char out[crypto_pwhash_STRBYTES];
    // Fails mainly when memLimit bytes can't be allocated; the empty result must not be stored as
    // a hash, and VerifyPassword rejects it.
    if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), s.opsLimit, s.memLimit) != 0) return {};
    return out;
}

bool VerifyPassword(std::string_view password, const std::string& encodedHash) {
    if (encodedHash.empty()) return false;
    return crypto_pwhash_argon2id_str_verify(encodedHash.c_str(), password.data(), password.size()) == 0;
}

// Random salt and digest in the real format make VerifyPassword do the full Argon2id work for
// these settings, yet match no known password.
std::string DecoyHash(const PasswordHashSettings& s) {
    // The encoding libsodium writes: memory in KiB, passes, one lane, then salt and digest
    // in unpadded base64.
    auto base64 = [](size_t bytes) {
        std::vector<unsigned char> raw(bytes);
        randombytes_buf(raw.data(), raw.size());
        std::string out(sodium_base64_ENCODED_LEN(bytes, sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
        sodium_bin2base64(out.data(), out.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
        // The encoded length counts the NUL, so 16 bytes give 23, trimmed to 22.
        out.resize(std::strlen(out.c_str()));
        return out;
    };
    constexpr size_t kDigestBytes = 32; // what crypto_pwhash_argon2id_str writes
    return std::string(crypto_pwhash_argon2id_STRPREFIX) + "v=19$m=" + std::to_string(s.memLimit / 1024) +
           ",t=" + std::to_string(s.opsLimit) + ",p=1$" + base64(crypto_pwhash_argon2id_SALTBYTES) + "$" +
           base64(kDigestBytes);
}

bool EqualSecrets(std::string_view a, std::string_view b) {
    // sodium_memcmp reads the same count from both sides, so lengths must match first; its time
    // doesn't depend on where the bytes differ.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace vel::backend
