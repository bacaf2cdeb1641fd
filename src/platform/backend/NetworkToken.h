// Networking authentication tokens.
//
// The backend issues a token to a signed-in player for one networking
// application id; the networking server checks it with VerifyNetworkToken
// before it accepts the player's connection (the player's authentication
// values carry "username" = player id and "token" = the token). Both sides
// share the token secret through their settings.
//
// A token reads "v1.<player id>.<application id>.<expiry>.<signature>", where
// the ids are base64url, the expiry is Unix seconds in decimal and the
// signature is the base64url HMAC-SHA256 of everything before it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::backend {

std::string IssueNetworkToken(std::string_view secret, std::string_view playerId,
                              std::string_view applicationId, int64_t expiresAtUnixSeconds);

enum class TokenCheck {
  Valid,
  Malformed,        // not a token of this form at all
  BadSignature,     // altered, or signed with another secret
  Expired,
  WrongPlayer,      // valid, but issued to another player
  WrongApplication  // valid, but issued for another application id
};
const char* TokenCheckName(TokenCheck check);

struct TokenClaims {
  std::string playerId;
  std::string applicationId;
  int64_t expiresAt = 0;  // Unix seconds
};

// Checks signature first (in constant time), then expiry, then the expected
// ids; an empty expected id is not checked. `claims` is filled only when the
// signature is good.
TokenCheck VerifyNetworkToken(std::string_view secret, std::string_view token,
                              std::string_view expectedPlayerId,
                              std::string_view expectedApplicationId, int64_t nowUnixSeconds,
                              TokenClaims* claims = nullptr);

// True only for TokenCheck::Valid; the form the networking server calls.
inline bool IsNetworkTokenValid(std::string_view secret, std::string_view token,
                                std::string_view playerId, std::string_view applicationId,
                                int64_t nowUnixSeconds) {
  return VerifyNetworkToken(secret, token, playerId, applicationId, nowUnixSeconds) ==
         TokenCheck::Valid;
}

}  // namespace platform::backend

namespace platform::backend {

// Server authentication codes of the phone platform's game service, as this
// backend accepts them for linking: "gs1.<game-service player id>.<expiry>.<signature>",
// signed with the game-service secret that the backend and the game service's
// provider share. The scriptable game service of tests and desktop builds
// issues them with this function.
std::string IssueGameServiceAuthCode(std::string_view secret, std::string_view gameServicePlayerId,
                                     int64_t expiresAtUnixSeconds);

// The game-service player id of a valid, unexpired code; empty otherwise.
std::string VerifyGameServiceAuthCode(std::string_view secret, std::string_view code,
                                      int64_t nowUnixSeconds);

// Completion receipts of rewarded adverts: the advertising provider's proof
// that a player watched a rewarded advert to its end, which the backend asks
// for before it pays the advert's grant. "ad1.<player id>.<receipt id>.<issued at>.<signature>",
// signed with the advertising secret that the backend and the provider share.
// The receipt id is unique per watched advert, so the backend can pay each
// receipt once; the issue time (Unix seconds) tells how fresh it is.
std::string IssueAdvertReceipt(std::string_view secret, std::string_view playerId, std::string_view receiptId,
                               int64_t issuedAtUnixSeconds);

enum class ReceiptCheck {
  Valid,
  Malformed,     // not a receipt of this form at all
  BadSignature,  // altered, or signed with another secret
  Stale,         // issued longer ago than the backend accepts
  FromTheFuture  // issued later than now (beyond the clock skew allowed)
};
const char* ReceiptCheckName(ReceiptCheck check);

struct ReceiptClaims {
  std::string playerId;
  std::string receiptId;
  int64_t issuedAt = 0;  // Unix seconds
};

// Checks the signature first (in constant time), then that the receipt was
// issued within `maxAgeSeconds` before now and at most `skewSeconds` after it.
// `claims` is filled only when the signature is good.
ReceiptCheck VerifyAdvertReceipt(std::string_view secret, std::string_view receipt, int64_t nowUnixSeconds,
                                 int64_t maxAgeSeconds, int64_t skewSeconds, ReceiptClaims* claims = nullptr);

}  // namespace platform::backend
