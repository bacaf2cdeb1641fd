/*
 * Issues and checks three kinds of signed text: network tokens, game-service codes and advert
 * receipts. Sign builds them all and Open takes them apart, proving the signature before any field
 * is decoded; the Verify functions then apply the rules of their kind. Each kind has its own
 * prefix, which the signature covers, so one cannot pass for another even under the same secret.
 * Fields are encoded, not encrypted: whoever holds the text can read them.
 */
#include "platform/backend/NetworkToken.h"

#include <charconv>
#include <vector>

#include "platform/backend/Crypto.h"

namespace platform::backend {

namespace {

// "<prefix>.<b64 field>...<expiry>.<b64 signature>": the fields are signed as
// the text before the last dot, so no field can be moved into another.
std::string Sign(std::string_view secret, std::string_view prefix,
                 const std::vector<std::string_view>& fields, int64_t expiresAt) {
  // With prefix "v1", fields "ab" and "c" and expiry 100 the result is "v1.YWI.Yw.100." and 43
  // characters of signature. Base64url has no dot, so an encoded field cannot add a part.
  std::string body(prefix);
  for (auto field : fields) {
    body += '.';
    body += crypto::Base64UrlEncode(field);
  }
  body += '.';
  body += std::to_string(expiresAt);
  return body + '.' + crypto::Base64UrlEncode(crypto::HmacSha256(secret, body));
}

// Returns views into `text`, which must outlive them. Empty parts are kept, so "a..b" gives three,
// and even an empty text gives one.
std::vector<std::string_view> Split(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

enum class Opened { Ok, Malformed, BadSignature };

// Checks form and signature; fills the decoded fields and the expiry.
Opened Open(std::string_view secret, std::string_view prefix, size_t fieldCount,
            std::string_view token, std::vector<std::string>& fields, int64_t& expiresAt) {
  if (token.size() > 4096) return Opened::Malformed;
  auto parts = Split(token);
  // Prefix, expiry and signature are the three extra parts, so a two-field token has five.
  if (parts.size() != fieldCount + 3 || parts[0] != prefix) return Opened::Malformed;
  std::string_view expiryText = parts[fieldCount + 1];
  auto [end, ec] = std::from_chars(expiryText.data(), expiryText.data() + expiryText.size(), expiresAt);
  // Overflow shows in `ec`; parsing stops at the first character that is no digit, so "12x" is
  // caught by `end`.
  if (ec != std::errc() || end != expiryText.data() + expiryText.size() || expiryText.empty())
    return Opened::Malformed;
  std::string signature;
  if (!crypto::Base64UrlDecode(parts.back(), signature)) return Opened::Malformed;
  // Drops the last dot and the signature, leaving the exact text Sign computed its HMAC over.
  std::string_view signedPart = token.substr(0, token.size() - parts.back().size() - 1);
  if (!crypto::ConstantTimeEqual(signature, crypto::HmacSha256(secret, signedPart)))
    return Opened::BadSignature;
  fields.assign(fieldCount, {});
  for (size_t i = 0; i < fieldCount; ++i)
    if (!crypto::Base64UrlDecode(parts[i + 1], fields[i])) return Opened::Malformed;
  return Opened::Ok;
}

}  // namespace

std::string IssueNetworkToken(std::string_view secret, std::string_view playerId,
                              std::string_view applicationId, int64_t expiresAtUnixSeconds) {
  return Sign(secret, "v1", {playerId, applicationId}, expiresAtUnixSeconds);
}

const char* TokenCheckName(TokenCheck check) {
  switch (check) {
    case TokenCheck::Valid: return "Valid";
    case TokenCheck::Malformed: return "Malformed";
    case TokenCheck::BadSignature: return "BadSignature";
    case TokenCheck::Expired: return "Expired";
    case TokenCheck::WrongPlayer: return "WrongPlayer";
    case TokenCheck::WrongApplication: return "WrongApplication";
  }
  return "?";
}

TokenCheck VerifyNetworkToken(std::string_view secret, std::string_view token,
                              std::string_view expectedPlayerId,
                              std::string_view expectedApplicationId, int64_t nowUnixSeconds,
                              TokenClaims* claims) {
  std::vector<std::string> fields;
  int64_t expiresAt = 0;
  // Anyone can compute an HMAC under an empty key, so an unset secret accepts nothing.
  if (secret.empty()) return TokenCheck::BadSignature;
  switch (Open(secret, "v1", 2, token, fields, expiresAt)) {
    case Opened::Malformed: return TokenCheck::Malformed;
    case Opened::BadSignature: return TokenCheck::BadSignature;
    case Opened::Ok: break;
  }
  // Filled once the signature holds, so callers also get the claims of an expired or mismatched
  // token; after Malformed or BadSignature they stay untouched.
  if (claims) *claims = {fields[0], fields[1], expiresAt};
  // The expiry second itself already counts as expired.
  if (nowUnixSeconds >= expiresAt) return TokenCheck::Expired;
  // An empty expected id skips its comparison.
  if (!expectedPlayerId.empty() && fields[0] != expectedPlayerId) return TokenCheck::WrongPlayer;
  if (!expectedApplicationId.empty() && fields[1] != expectedApplicationId)
    return TokenCheck::WrongApplication;
  return TokenCheck::Valid;
}

std::string IssueGameServiceAuthCode(std::string_view secret, std::string_view gameServicePlayerId,
                                     int64_t expiresAtUnixSeconds) {
  return Sign(secret, "gs1", {gameServicePlayerId}, expiresAtUnixSeconds);
}

std::string VerifyGameServiceAuthCode(std::string_view secret, std::string_view code,
                                      int64_t nowUnixSeconds) {
  std::vector<std::string> fields;
  int64_t expiresAt = 0;
  if (secret.empty()) return {};
  if (Open(secret, "gs1", 1, code, fields, expiresAt) != Opened::Ok) return {};
  // An empty result means refusal, so a correctly signed empty id must be refused as well.
  if (nowUnixSeconds >= expiresAt || fields[0].empty()) return {};
  return fields[0];
}

std::string IssueAdvertReceipt(std::string_view secret, std::string_view playerId, std::string_view receiptId,
                               int64_t issuedAtUnixSeconds) {
  // The slot that holds the expiry in the other kinds carries the issue time here; the verifier
  // sets the allowed age.
  return Sign(secret, "ad1", {playerId, receiptId}, issuedAtUnixSeconds);
}

const char* ReceiptCheckName(ReceiptCheck check) {
  switch (check) {
    case ReceiptCheck::Valid: return "Valid";
    case ReceiptCheck::Malformed: return "Malformed";
    case ReceiptCheck::BadSignature: return "BadSignature";
    case ReceiptCheck::Stale: return "Stale";
    case ReceiptCheck::FromTheFuture: return "FromTheFuture";
  }
  return "?";
}

ReceiptCheck VerifyAdvertReceipt(std::string_view secret, std::string_view receipt, int64_t nowUnixSeconds,
                                 int64_t maxAgeSeconds, int64_t skewSeconds, ReceiptClaims* claims) {
  std::vector<std::string> fields;
  int64_t issuedAt = 0;
  if (secret.empty()) return ReceiptCheck::BadSignature;
  switch (Open(secret, "ad1", 2, receipt, fields, issuedAt)) {
    case Opened::Malformed: return ReceiptCheck::Malformed;
    case Opened::BadSignature: return ReceiptCheck::BadSignature;
    case Opened::Ok: break;
  }
  if (fields[0].empty() || fields[1].empty()) return ReceiptCheck::Malformed;
  if (claims) *claims = {fields[0], fields[1], issuedAt};
  // With a skew of 60 and a maximum age of 600, a receipt issued at 1000 passes from 940 to 1600
  // inclusive. Nothing here remembers receipts, so paying each only once is up to the caller.
  if (issuedAt > nowUnixSeconds + skewSeconds) return ReceiptCheck::FromTheFuture;
  if (nowUnixSeconds - issuedAt > maxAgeSeconds) return ReceiptCheck::Stale;
  return ReceiptCheck::Valid;
}

}  // namespace platform::backend
