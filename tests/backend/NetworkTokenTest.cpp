// Networking tokens, game-service codes and advert receipts: what verifies and what does not.
#include "BackendFixture.h"
#include "platform/backend/NetworkToken.h"

namespace backend_test {
namespace {

// Fixed clock for the tests that call the token functions directly. They take the time as an
// argument, so an expiry edge can be hit to the exact second and no result depends on when the
// tests run. The service test further down reads the fixture's now_ instead.
constexpr int64_t kNow = 1'700'000'000;

TEST(NetworkToken, AnIssuedTokenVerifiesForItsPlayerAndApplication) {
  std::string token = IssueNetworkToken(kSecret, "player-1", "sandbox-net", kNow + 60);
  TokenClaims claims;
  EXPECT_EQ(VerifyNetworkToken(kSecret, token, "player-1", "sandbox-net", kNow, &claims), TokenCheck::Valid);
  EXPECT_EQ(claims.playerId, "player-1");
  EXPECT_EQ(claims.applicationId, "sandbox-net");
  EXPECT_EQ(claims.expiresAt, kNow + 60);
  EXPECT_TRUE(IsNetworkTokenValid(kSecret, token, "player-1", "sandbox-net", kNow));
  // Ids with dots or any bytes survive the encoding.
  std::string odd = IssueNetworkToken(kSecret, "a.b.c", "x.y", kNow + 60);
  EXPECT_EQ(VerifyNetworkToken(kSecret, odd, "a.b.c", "x.y", kNow), TokenCheck::Valid);
}

// Starts from a token that would verify, then spoils the token, the secret, the player or the time
// in each row. The expected codes also fix an order: a token with an altered expiry is reported as
// BadSignature, so its fields count for nothing until the signature has matched.
TEST(NetworkToken, TamperedExpiredOrMisdirectedTokensDoNotVerify) {
  std::string token = IssueNetworkToken(kSecret, "player-1", "sandbox-net", kNow + 60);
  std::string forOther = IssueNetworkToken(kSecret, "player-2", "sandbox-net", kNow + 60);
  // Splits the token at its dots and joins it again with one part exchanged, leaving the old
  // signature in place unless that is the part exchanged. Part 1 is the player, 3 the expiry and 4
  // the signature. For example, replacePart(3, "1700999999") claims a later expiry under a
  // signature made for 1700000060. The index isn't checked, so it must be below the number of
  // parts.
  auto replacePart = [&](size_t index, const std::string& with) {
    std::vector<std::string> parts;
    size_t start = 0, dot;
    while ((dot = token.find('.', start)) != std::string::npos) {
      parts.push_back(token.substr(start, dot - start));
      start = dot + 1;
    }
    // The loop ends when no dot is left, so the part after the last dot, the signature, still has
    // to be added.
    parts.push_back(token.substr(start));
    parts[index] = with;
    std::string out = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out += "." + parts[i];
    return out;
  };
  std::string flipped = token;
  // An 'A' becomes 'B' and anything else becomes 'A', so the character is sure to change whatever
  // the token holds.
  flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == 'A' ? 'B' : 'A';

  struct Case {
    const char* what;
    std::string token;
    std::string secret;
    std::string player;
    int64_t now;
    TokenCheck expected;
  };
  // The first row takes the encoded player out of player-2's token: it skips the three characters
  // up to and including the first dot, then copies up to the next dot. The "expired" row uses kNow
  // + 60, exactly the expiry, so a token is already dead in that second. Cutting at the last dot
  // drops the signature, which is a fault of form and not a bad signature.
  const Case cases[] = {
      {"another player's id swapped in", replacePart(1, forOther.substr(3, forOther.find('.', 3) - 3)), kSecret,
       "", kNow, TokenCheck::BadSignature},
      {"a later expiry", replacePart(3, std::to_string(kNow + 999999)), kSecret, "", kNow, TokenCheck::BadSignature},
      {"one character changed", flipped, kSecret, "", kNow, TokenCheck::BadSignature},
      {"signed with another secret", token, "another-secret-0123456789", "", kNow, TokenCheck::BadSignature},
      {"an empty secret", token, "", "", kNow, TokenCheck::BadSignature},
      {"expired", token, kSecret, "", kNow + 60, TokenCheck::Expired},
      {"issued to another player", token, kSecret, "player-2", kNow, TokenCheck::WrongPlayer},
      {"not a token", "hello", kSecret, "", kNow, TokenCheck::Malformed},
      {"empty", "", kSecret, "", kNow, TokenCheck::Malformed},
      {"a part missing", token.substr(0, token.rfind('.')), kSecret, "", kNow, TokenCheck::Malformed},
      {"a signature outside base64url", replacePart(4, "!!!!"), kSecret, "", kNow, TokenCheck::Malformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VerifyNetworkToken(c.secret, c.token, c.player, "", c.now), c.expected)
        << c.what << " gave " << TokenCheckName(VerifyNetworkToken(c.secret, c.token, c.player, "", c.now));
    // The yes-or-no check gets a real player and application. Where the row names no player,
    // "player-1" stands in, the one the token was issued to, so the refusal comes from the row's
    // own fault and not from a mismatched id.
    EXPECT_FALSE(IsNetworkTokenValid(c.secret, c.token, c.player.empty() ? "player-1" : c.player, "sandbox-net", c.now))
        << c.what;
  }
  // The table passes an empty application throughout, so this mismatch needs its own check.
  // Player, secret and time are all right here, which leaves the application as the one reason to
  // refuse.
  EXPECT_EQ(VerifyNetworkToken(kSecret, token, "player-1", "other-app", kNow), TokenCheck::WrongApplication);
}

// The verifier answers with the account id itself and uses the empty string for every refusal
// here, so a caller must test for empty before using the result as an id.
TEST(GameServiceCode, OnlyValidUnexpiredCodesNameAnAccount) {
  std::string code = IssueGameServiceAuthCode(kGameServiceSecret, "gs-42", kNow + 60);
  EXPECT_EQ(VerifyGameServiceAuthCode(kGameServiceSecret, code, kNow), "gs-42");
  EXPECT_EQ(VerifyGameServiceAuthCode(kGameServiceSecret, code, kNow + 60), "");
  EXPECT_EQ(VerifyGameServiceAuthCode("wrong-secret-0123456789", code, kNow), "");
  EXPECT_EQ(VerifyGameServiceAuthCode("", code, kNow), "");
  // A networking token is not a game-service code, even with the same secret.
  EXPECT_EQ(VerifyGameServiceAuthCode(kSecret, IssueNetworkToken(kSecret, "p", "a", kNow + 60), kNow), "");
}

using TokenServiceTest = BackendTest;

// A receipt carries its issue time, not an expiry; the verifier is given the lifetime (600) and
// the permitted clock skew (60). Both ends are inclusive: an age of 600 seconds passes and 601 is
// Stale, while 60 seconds ahead passes and 61 is FromTheFuture.
TEST(AdvertReceipt, OnlyASignedReceiptIssuedWithinItsLifetimeVerifies) {
  const std::string receipt = IssueAdvertReceipt(kAdvertSecret, "player-1", "receipt-7", kNow);
  ReceiptClaims claims;
  ASSERT_EQ(VerifyAdvertReceipt(kAdvertSecret, receipt, kNow, 600, 60, &claims), ReceiptCheck::Valid);
  EXPECT_EQ(claims.playerId, "player-1");
  EXPECT_EQ(claims.receiptId, "receipt-7");
  EXPECT_EQ(claims.issuedAt, kNow);
  std::string flipped = receipt;
  // Changes a character near the end but not the last one. In unpadded base64url the last
  // character can hold spare bits, so altering it might leave the decoded bytes the same.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  // Two rows are signed with the right secret and still refused as Malformed: a networking token,
  // and a receipt whose id is empty. A matching signature is therefore not enough; the kind and
  // the fields must be right as well.
  const struct {
    const char* what;
    std::string secret, receipt;
    int64_t now;
    ReceiptCheck check;
  } cases[] = {
      {"at the end of its lifetime", kAdvertSecret, receipt, kNow + 600, ReceiptCheck::Valid},
      {"a second too old", kAdvertSecret, receipt, kNow + 601, ReceiptCheck::Stale},
      {"within the clock skew", kAdvertSecret, receipt, kNow - 60, ReceiptCheck::Valid},
      {"ahead of the skew", kAdvertSecret, receipt, kNow - 61, ReceiptCheck::FromTheFuture},
      {"another secret", "another-secret-0123456789abcdef", receipt, kNow, ReceiptCheck::BadSignature},
      {"no secret", "", receipt, kNow, ReceiptCheck::BadSignature},
      {"a changed signature", kAdvertSecret, flipped, kNow, ReceiptCheck::BadSignature},
      {"a networking token", kAdvertSecret, IssueNetworkToken(kAdvertSecret, "player-1", "receipt-7", kNow),
       kNow, ReceiptCheck::Malformed},
      {"no receipt id", kAdvertSecret, IssueAdvertReceipt(kAdvertSecret, "player-1", "", kNow), kNow,
       ReceiptCheck::Malformed},
      {"empty", kAdvertSecret, "", kNow, ReceiptCheck::Malformed},
  };
  for (const auto& c : cases)
    EXPECT_EQ(VerifyAdvertReceipt(c.secret, c.receipt, c.now, 600, 60), c.check) << c.what;
}

TEST_P(TokenServiceTest, TheServiceIssuesTokensForTheSessionsPlayer) {
  std::string playerId;
  std::string ticket = SignIn("device-1", &playerId);
  // The request names only the application. The player in the token comes from the session behind
  // the ticket, which is why the check below uses the id that SignIn returned.
  auto token = service_->GetNetworkToken(ticket, {"sandbox-net"});
  ASSERT_TRUE(token.ok()) << token.error().ReportText();
  EXPECT_EQ(token->ExpiresAt, now_.load() + service_->settings().tokenLifetimeSeconds);
  EXPECT_TRUE(IsNetworkTokenValid(kSecret, token->Token, playerId, "sandbox-net", now_.load()));
  EXPECT_FALSE(IsNetworkTokenValid(kSecret, token->Token, playerId, "sandbox-net", token->ExpiresAt));
  EXPECT_FALSE(service_->GetNetworkToken("", {"sandbox-net"}).ok());
}

TEST_P(TokenServiceTest, LinkingAcceptsOnlyValidCodesAndOneAccountPerGameServiceAccount) {
  std::string alice = SignIn("alice");
  std::string bob = SignIn("bob");
  // This code was not issued with the game-service secret, so it gets LinkRefused. That differs
  // from LinkConflict below, where the code is good but its account is taken.
  auto bad = service_->LinkGameServiceAccount(alice, {"gs1.bm9wZQ.1.AAAA"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, ErrorCode::LinkRefused);

  std::string code = IssueGameServiceAuthCode(kGameServiceSecret, "gs-42", now_.load() + 300);
  auto linked = service_->LinkGameServiceAccount(alice, {code});
  ASSERT_TRUE(linked.ok()) << linked.error().ReportText();
  EXPECT_EQ(linked->GameServicePlayerId, "gs-42");
  EXPECT_TRUE(service_->LinkGameServiceAccount(alice, {code}).ok());  // again: nothing new

  // Alice has used this code twice by now, so it is not used up by linking. Bob is refused because
  // gs-42 already belongs to her.
  auto taken = service_->LinkGameServiceAccount(bob, {code});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().code, ErrorCode::LinkConflict);

  CombinedInfoRequestParams p;
  p.GetUserAccountInfo = true;
  // AccountInfo is read without a check, which relies on the GetUserAccountInfo flag set above.
  // Bob's answer shows that the refused link left nothing behind.
  EXPECT_TRUE(service_->GetPlayerCombinedInfo(alice, {"", p})->AccountInfo->GameServiceLinked);
  EXPECT_FALSE(service_->GetPlayerCombinedInfo(bob, {"", p})->AccountInfo->GameServiceLinked);
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(TokenServiceTest);
}  // namespace backend_test
