// Randomness, hashing and signing for the backend (OpenSSL stays in Crypto.cpp).
#pragma once

#include <string>
#include <string_view>

namespace platform::backend::crypto {

// `bytes` random bytes from the system's generator, as lowercase hex. Throws
// std::runtime_error when the generator fails.
std::string RandomHex(size_t bytes);
std::string Sha256Hex(std::string_view data);
// Raw 32-byte HMAC-SHA256 of `data` under `key`.
std::string HmacSha256(std::string_view key, std::string_view data);
bool ConstantTimeEqual(std::string_view a, std::string_view b);

std::string Base64UrlEncode(std::string_view data);
// False on characters outside the base64url alphabet or a bad length.
bool Base64UrlDecode(std::string_view text, std::string& out);

}  // namespace platform::backend::crypto
