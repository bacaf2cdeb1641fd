// The JSON form of every request and answer, shared by the client and the
// server (nlohmann-json stays out of the public headers).
//
// Bodies: a request is one JSON object with the request record's fields. An
// answer is {"Data": {...}} on success, or {"Error": "<code name>",
// "ErrorCode": <number>, "ErrorMessage": "<text>"}.
//
// The server reads requests strictly (unknown fields, wrong types, ids outside
// the id alphabet and out-of-range numbers are refused, naming the field); the
// client reads answers leniently (unknown fields are ignored, so that a newer
// server can add some).
#pragma once

#include <nlohmann/json.hpp>

#include "platform/backend/Records.h"

namespace platform::backend::protocol {

using Json = nlohmann::json;

// Thrown by the readers; becomes the answer's error.
struct BadRequest {
  Error error;
};

// Ids: 1 to 128 characters of A-Z a-z 0-9 and _ - . : @ +.
bool IsValidId(std::string_view id);

// Requests ---------------------------------------------------------------
struct LoginWire {
  std::string TitleId;
  LoginWithCustomIdRequest request;
};

Json Write(const LoginWire& r);
Json Write(const NetworkTokenRequest& r);
Json Write(const GetPlayerCombinedInfoRequest& r);
Json Write(const AddUserVirtualCurrencyRequest& r);
Json Write(const PurchaseItemRequest& r);
Json Write(const ConsumeItemRequest& r);
Json Write(const GetCatalogItemsRequest& r);
Json Write(const GetStoreItemsRequest& r);
Json Write(const GetTitleDataRequest& r);
Json Write(const LinkGameServiceAccountRequest& r);

// Strict readers; throw BadRequest.
void Read(const Json& j, LoginWire& out);
void Read(const Json& j, NetworkTokenRequest& out);
void Read(const Json& j, GetPlayerCombinedInfoRequest& out);
void Read(const Json& j, AddUserVirtualCurrencyRequest& out);
void Read(const Json& j, PurchaseItemRequest& out);
void Read(const Json& j, ConsumeItemRequest& out);
void Read(const Json& j, GetCatalogItemsRequest& out);
void Read(const Json& j, GetStoreItemsRequest& out);
void Read(const Json& j, GetTitleDataRequest& out);
void Read(const Json& j, LinkGameServiceAccountRequest& out);

// Answers ----------------------------------------------------------------
Json Write(const LoginResult& r);
Json Write(const NetworkTokenResult& r);
Json Write(const PlayerCombinedInfo& r);
Json Write(const ModifyUserVirtualCurrencyResult& r);
Json Write(const PurchaseItemResult& r);
Json Write(const ConsumeItemResult& r);
Json Write(const GetCatalogItemsResult& r);
Json Write(const GetStoreItemsResult& r);
Json Write(const GetTitleDataResult& r);
Json Write(const LinkGameServiceAccountResult& r);

Json Write(const CatalogItem& r);
Json Write(const StoreItem& r);
Json Write(const ItemInstance& r);

// Lenient readers of the "Data" part; throw BadRequest (code ServerError)
// when a field the game needs is missing or has the wrong type.
void Read(const Json& j, LoginResult& out);
void Read(const Json& j, NetworkTokenResult& out);
void Read(const Json& j, PlayerCombinedInfo& out);
void Read(const Json& j, ModifyUserVirtualCurrencyResult& out);
void Read(const Json& j, PurchaseItemResult& out);
void Read(const Json& j, ConsumeItemResult& out);
void Read(const Json& j, GetCatalogItemsResult& out);
void Read(const Json& j, GetStoreItemsResult& out);
void Read(const Json& j, GetTitleDataResult& out);
void Read(const Json& j, LinkGameServiceAccountResult& out);

void Read(const Json& j, CatalogItem& out, bool strict);
void Read(const Json& j, StoreItem& out, bool strict);
void Read(const Json& j, ItemInstance& out);

// Envelopes.
std::string SuccessBody(const Json& data);
std::string ErrorBody(const Error& error);
// Reads an answer body given its HTTP status: the data, or the error in it.
// A body that is not an answer of this server gives ServerError.
Outcome<Json> ReadAnswer(int httpStatus, std::string_view body);

}  // namespace platform::backend::protocol
