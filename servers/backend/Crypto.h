#pragma once
// Secrets of the backend: random tokens, one-way digests of tokens and device ids, and
// argon2id password hashes (libsodium).
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::backend {

// Work limits of the password hash. Interactive limits suit a live server; tests use the
// library's minimum so that they stay quick.
struct PasswordHashSettings {
    uint64_t opsLimit = 2;                  // libsodium's interactive ops limit
    size_t memLimit = 64ull * 1024 * 1024;  // bytes (interactive)
    static PasswordHashSettings Minimum();
};

// Starts libsodium once; false when it cannot start (no entropy source).
bool InitCrypto();
// `bytes` random bytes as lowercase hex.
std::string RandomHex(size_t bytes);
// SHA-256 of the text as lowercase hex: how tokens and device ids are stored.
std::string DigestHex(std::string_view text);
// An encoded argon2id hash with its salt and limits; empty on failure (out of memory).
std::string HashPassword(std::string_view password, const PasswordHashSettings& settings);
bool VerifyPassword(std::string_view password, const std::string& encodedHash);
// An encoded hash in HashPassword's form, with the same limits and a random salt and digest:
// verifying a password against it costs as much as against a real one and never succeeds.
// Making it costs nothing, where a real hash takes the limits' time and memory (64 MiB).
std::string DecoyHash(const PasswordHashSettings& settings);
// Compares two texts in time independent of where they differ.
bool EqualSecrets(std::string_view a, std::string_view b);

} // namespace vel::backend
