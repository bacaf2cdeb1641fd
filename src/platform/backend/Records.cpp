/*
 * One constant table ties every error code to its wire name and HTTP status, and the functions
 * here read that table in both directions. Going from a code to its name or status ends in a
 * fallback entry and so cannot fail, while going from a name to a code reports failure to the
 * caller. A new error code needs a row here, or it is reported as the fallback.
 */
#include "platform/backend/Records.h"

#include <array>
#include <utility>

namespace platform::backend {

namespace {
struct CodeInfo {
  ErrorCode code;
  const char* name;
  int httpStatus;
};

constexpr std::array kCodes = {
    CodeInfo{ErrorCode::ConnectionFailed, "ConnectionFailed", 503},
    CodeInfo{ErrorCode::Cancelled, "Cancelled", 503},
    CodeInfo{ErrorCode::InvalidRequest, "InvalidRequest", 400},
    CodeInfo{ErrorCode::InvalidJson, "InvalidJson", 400},
    CodeInfo{ErrorCode::UnknownField, "UnknownField", 400},
    CodeInfo{ErrorCode::BodyTooLarge, "BodyTooLarge", 413},
    CodeInfo{ErrorCode::UnknownRoute, "UnknownRoute", 404},
    CodeInfo{ErrorCode::NotAuthenticated, "NotAuthenticated", 401},
    CodeInfo{ErrorCode::AccessDenied, "AccessDenied", 403},
    CodeInfo{ErrorCode::TitleNotFound, "TitleNotFound", 404},
    CodeInfo{ErrorCode::AccountNotFound, "AccountNotFound", 404},
    CodeInfo{ErrorCode::ItemNotFound, "ItemNotFound", 404},
    CodeInfo{ErrorCode::StoreNotFound, "StoreNotFound", 404},
    CodeInfo{ErrorCode::CatalogNotFound, "CatalogNotFound", 404},
    CodeInfo{ErrorCode::UnknownCurrency, "UnknownCurrency", 400},
    CodeInfo{ErrorCode::WrongPrice, "WrongPrice", 409},
    CodeInfo{ErrorCode::InsufficientFunds, "InsufficientFunds", 409},
    CodeInfo{ErrorCode::ItemAlreadyOwned, "ItemAlreadyOwned", 409},
    CodeInfo{ErrorCode::InstanceNotFound, "InstanceNotFound", 404},
    CodeInfo{ErrorCode::NotConsumable, "NotConsumable", 409},
    CodeInfo{ErrorCode::InsufficientUses, "InsufficientUses", 409},
    CodeInfo{ErrorCode::GrantRefused, "GrantRefused", 429},
    CodeInfo{ErrorCode::LinkRefused, "LinkRefused", 403},
    CodeInfo{ErrorCode::LinkConflict, "LinkConflict", 409},
    CodeInfo{ErrorCode::GameServiceNotConfigured, "GameServiceNotConfigured", 503},
    CodeInfo{ErrorCode::ServerError, "ServerError", 500},
    CodeInfo{ErrorCode::ServiceUnavailable, "ServiceUnavailable", 503},
};

const CodeInfo& Info(ErrorCode code) {
  // The scan compares codes and not positions, because the enum's values have gaps (3 is followed
  // by 1000).
  for (const auto& info : kCodes)
    if (info.code == code) return info;
  // The fallback is found by position: with 27 rows this is index 25. ServerError must stay second
  // from last, so add new rows above it.
  return kCodes[kCodes.size() - 2];  // ServerError
}
}  // namespace

const char* ErrorCodeName(ErrorCode code) { return Info(code).name; }

// The match is exact, case included, and out keeps its old value when the name is unknown.
bool ParseErrorCode(std::string_view name, ErrorCode& out) {
  for (const auto& info : kCodes)
    if (name == info.name) {
      out = info.code;
      return true;
    }
  return false;
}

int HttpStatusOf(ErrorCode code) { return Info(code).httpStatus; }

std::string Error::ReportText() const {
  std::string text = request.empty() ? std::string() : request + ": ";
  text += ErrorCodeName(code);
  // The number is the raw enum value, so a code without a row, say 7, prints as "ServerError (7)"
  // and can still be told apart.
  text += " (" + std::to_string(static_cast<int>(code)) + ")";
  if (!message.empty()) text += ": " + message;
  return text;
}

const char* GrantReasonName(GrantReason reason) {
  return reason == GrantReason::RewardedAdvert ? "RewardedAdvert" : "RoomPlay";
}

}  // namespace platform::backend
