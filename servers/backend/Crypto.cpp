#include "servers/backend/Crypto.h"

#include <sodium.h>

#include <vector>

namespace vel::backend {

PasswordHashSettings PasswordHashSettings::Minimum() {
    return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN};
}

bool InitCrypto() { return sodium_init() >= 0; }

namespace {
std::string Hex(const unsigned char* data, size_t n) {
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
    if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), s.opsLimit, s.memLimit) != 0) return {};
    return out;
}

bool VerifyPassword(std::string_view password, const std::string& encodedHash) {
    if (encodedHash.empty()) return false;
    return crypto_pwhash_argon2id_str_verify(encodedHash.c_str(), password.data(), password.size()) == 0;
}

bool EqualSecrets(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace vel::backend
