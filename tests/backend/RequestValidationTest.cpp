// Requests as they come off the wire: malformed ones are refused with a clear
// error and change nothing.
#include <nlohmann/json.hpp>

#include "BackendFixture.h"

namespace backend_test {
namespace {

using Json = nlohmann::json;
using RequestValidationTest = BackendTest;

// Parses with exceptions turned off, so a body that isn't JSON gives a discarded value that is no
// object. The caller then gets a text quoting the whole body, and a failed comparison shows what
// was really answered instead of ending in a parse error.
std::string ErrorOf(const ServiceAnswer& answer) {
  Json j = Json::parse(answer.body, nullptr, false);
  return j.is_object() && j.contains("Error") ? j["Error"].get<std::string>() : "(no error in: " + answer.body + ")";
}

// The accepted counterpart to the refusals below: the same route and body with one extra field,
// "Free", is turned down there. Going through Handle with raw text covers routing and parsing as
// well as the purchase.
TEST_P(RequestValidationTest, AWellFormedRequestIsAnsweredWithData) {
  std::string ticket = SignIn("device-1");
  auto answer = service_->Handle(routes::PurchaseItem,
                                 R"({"ItemId":"Medkit","Price":100,"VirtualCurrency":"GM","StoreId":"iStore"})", ticket);
  ASSERT_EQ(answer.status, 200) << answer.body;
  Json j = Json::parse(answer.body);
  EXPECT_EQ(j["Data"]["Items"][0]["ItemId"], "Medkit");
  EXPECT_EQ(j["Data"]["Items"][0]["RemainingUses"], 1);
}

TEST_P(RequestValidationTest, MalformedRequestsAreRefusedAndChangeNothing) {
  std::string ticket = SignIn("device-1");
  // One good purchase comes first, so the consume rows can name an instance that really exists and
  // there is a balance and a stack that a wrongly accepted request would alter.
  ASSERT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
  std::string instance = Inventory(ticket).at(0).ItemInstanceId;
  // Row counts reveal inserts and deletes but not a changed value in an existing row. The balance
  // and the remaining uses are therefore checked separately after the loop.
  auto counts = [&] {
    auto& s = service_->storage();
    return std::vector<int64_t>{s.CountRows("accounts"), s.CountRows("sessions"), s.CountRows("balances"),
                                s.CountRows("inventory"), s.CountRows("purchases"), s.CountRows("grants"),
                                s.CountRows("catalog_items"), s.CountRows("title_data")};
  };
  auto before = counts();

  // Without withTicket the row sends an empty ticket. The login row does so because signing in
  // comes before any session; the other rows without one expect 401.
  struct Case {
    const char* what;
    const char* route;
    std::string body;
    bool withTicket;
    int status;
    const char* error;
  };
  // One byte over the limit and nothing but spaces. As this is no JSON either, the expected 413
  // instead of 400 InvalidJson requires the size to be checked before the body is parsed.
  const std::string big(service_->settings().maxBodyBytes + 1, ' ');
  // The price 4294967396 is 2^32 + 100: cut to 32 bits it would become 100, the Medkit's real
  // price, and the purchase would go through. The rows without a ticket otherwise have well-formed
  // bodies, so that the missing ticket is what gets refused. UnknownField is kept apart from
  // InvalidRequest, at the top level and inside InfoRequestParameters alike.
  const Case cases[] = {
      {"not JSON", routes::PurchaseItem, "{\"ItemId\": \"Medkit\",", true, 400, "InvalidJson"},
      {"empty body", routes::PurchaseItem, "", true, 400, "InvalidJson"},
      {"a list, not an object", routes::PurchaseItem, "[1,2]", true, 400, "InvalidRequest"},
      {"an unknown field", routes::PurchaseItem,
       R"({"ItemId":"Medkit","Price":100,"VirtualCurrency":"GM","StoreId":"iStore","Free":true})", true, 400,
       "UnknownField"},
      {"a price as text", routes::PurchaseItem, R"({"ItemId":"Medkit","Price":"100","VirtualCurrency":"GM"})", true,
       400, "InvalidRequest"},
      {"a negative price", routes::PurchaseItem, R"({"ItemId":"Medkit","Price":-100,"VirtualCurrency":"GM"})", true,
       400, "InvalidRequest"},
      {"a price past 32 bits", routes::PurchaseItem,
       R"({"ItemId":"Medkit","Price":4294967396,"VirtualCurrency":"GM"})", true, 400, "InvalidRequest"},
      {"a missing field", routes::PurchaseItem, R"({"ItemId":"Medkit","Price":100})", true, 400, "InvalidRequest"},
      {"SQL in an item id", routes::PurchaseItem,
       R"({"ItemId":"Medkit' OR '1'='1","Price":100,"VirtualCurrency":"GM","StoreId":"iStore"})", true, 400,
       "InvalidRequest"},
      {"SQL in a store id", routes::PurchaseItem,
       R"({"ItemId":"Medkit","Price":100,"VirtualCurrency":"GM","StoreId":"iStore'; DELETE FROM balances; --"})",
       true, 400, "InvalidRequest"},
      {"SQL in a currency", routes::AddUserVirtualCurrency,
       R"({"VirtualCurrency":"GM' --","Amount":500,"Reason":"RoomPlay"})", true, 400, "InvalidRequest"},
      {"SQL in an instance id", routes::ConsumeItem, R"({"ItemInstanceId":"' OR 1=1 --","ConsumeCount":1})", true,
       400, "InvalidRequest"},
      {"SQL in a custom id", routes::LoginWithCustomId,
       R"({"TitleId":"sandbox","CustomId":"x'); DROP TABLE accounts; --","CreateAccount":true})", false, 400,
       "InvalidRequest"},
      {"SQL in a title-data key", routes::GetTitleData, R"({"Keys":["Version' OR 1=1 --"]})", true, 400,
       "InvalidRequest"},
      {"an id of 129 characters", routes::PurchaseItem,
       R"({"ItemId":")" + std::string(129, 'a') + R"(","Price":1,"VirtualCurrency":"GM"})", true, 400,
       "InvalidRequest"},
      {"consuming zero", routes::ConsumeItem, R"({"ItemInstanceId":")" + instance + R"(","ConsumeCount":0})", true,
       400, "InvalidRequest"},
      {"an unknown grant reason", routes::AddUserVirtualCurrency,
       R"({"VirtualCurrency":"GM","Amount":500,"Reason":"Because"})", true, 400, "InvalidRequest"},
      {"an unknown flag", routes::GetPlayerCombinedInfo,
       R"({"InfoRequestParameters":{"GetUserVirtualCurrency":true,"GetEverything":true}})", true, 400,
       "UnknownField"},
      {"an oversized body", routes::PurchaseItem, big, true, 413, "BodyTooLarge"},
      {"no ticket", routes::PurchaseItem, R"({"ItemId":"Medkit","Price":100,"VirtualCurrency":"GM","StoreId":"iStore"})",
       false, 401, "NotAuthenticated"},
      {"no ticket, consuming", routes::ConsumeItem, R"({"ItemInstanceId":")" + instance + R"(","ConsumeCount":1})",
       false, 401, "NotAuthenticated"},
      {"no ticket, granting", routes::AddUserVirtualCurrency,
       R"({"VirtualCurrency":"GM","Amount":500,"Reason":"RoomPlay"})", false, 401, "NotAuthenticated"},
      {"an unknown route", "/Client/MintMoney", "{}", true, 404, "UnknownRoute"},
  };
  for (const auto& c : cases) {
    ServiceAnswer answer = service_->Handle(c.route, c.body, c.withTicket ? ticket : "");
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    EXPECT_EQ(ErrorOf(answer), c.error) << c.what;
    Json j = Json::parse(answer.body, nullptr, false);
    // A missing ErrorMessage reads as the empty string here, so it fails in the same way as an
    // empty one.
    EXPECT_FALSE(j.value("ErrorMessage", "").empty()) << c.what;
  }

  EXPECT_EQ(counts(), before);
  // 1000 to start with, less the one Medkit at 100. An accepted purchase among the rows would
  // lower this, and an accepted grant of 500 would raise it.
  EXPECT_EQ(Balance(ticket, "GM"), 900);
  EXPECT_EQ(Inventory(ticket).at(0).RemainingUses, 1);
  // And the backend still works.
  EXPECT_TRUE(service_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
}

// An empty key list means all the title data. A key that doesn't exist is left out of the answer
// without an error, so a client must look for each key it asked for.
TEST_P(RequestValidationTest, TitleDataCanBeReadWholeOrByKey) {
  std::string ticket = SignIn("device-1");
  auto all = service_->GetTitleData(ticket, {});
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->Data, (std::map<std::string, std::string>{{"Motd", "hello"}, {"Version", "0.10.12"}}));
  auto some = service_->GetTitleData(ticket, {{"Version", "Missing"}});
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some->Data, (std::map<std::string, std::string>{{"Version", "0.10.12"}}));
}

// Clients may rely on the order of the list, so the ids are compared as a sequence and not as a
// set.
TEST_P(RequestValidationTest, CatalogueAndStoresComeInSeedOrderWithTheirOwnPrices) {
  std::string ticket = SignIn("device-1");
  auto catalog = service_->GetCatalogItems(ticket, {});
  ASSERT_TRUE(catalog.ok()) << catalog.error().ReportText();
  std::vector<std::string> ids;
  for (const auto& item : catalog->Catalog) ids.push_back(item.ItemId);
  EXPECT_EQ(ids, (std::vector<std::string>{"Medkit", "Hat", "Cape", "Crown", "Gem", "Potion", "DailyChest"}));
  EXPECT_TRUE(catalog->Catalog[0].IsStackable);
  // Indexes 0 and 1 are the Medkit and the Hat, by the order checked above.
  EXPECT_EQ(catalog->Catalog[1].VirtualCurrencyPrices.at("GM"), 250u);
  // Leaving the catalogue out and naming "Test" both succeed, while any other name must give an
  // error and not an empty list.
  EXPECT_TRUE(service_->GetCatalogItems(ticket, {"Test"}).ok());
  EXPECT_EQ(service_->GetCatalogItems(ticket, {"Other"}).error().code, ErrorCode::CatalogNotFound);

  auto store = service_->GetStoreItems(ticket, {"pStore", ""});
  ASSERT_TRUE(store.ok());
  ASSERT_EQ(store->Store.size(), 3u);
  EXPECT_EQ(store->Store[0].ItemId, "Hat");
  // The store's price wins within the store: the Hat costs 200 here against 250 in the catalogue.
  EXPECT_EQ(store->Store[0].VirtualCurrencyPrices.at("GM"), 200u);
  // A store that exists but holds nothing is a success with an empty list. Only a store that isn't
  // known gives StoreNotFound, so the two cases can be told apart.
  auto empty = service_->GetStoreItems(ticket, {"clrStore", ""});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->Store.empty());
  EXPECT_EQ(service_->GetStoreItems(ticket, {"wStore", ""}).error().code, ErrorCode::StoreNotFound);
}

}  // namespace
// Tests written with TEST_P run only when their suite is instantiated. A new suite in this file
// would need a line of its own here.
BACKEND_TEST_ON_BOTH_DATABASES(RequestValidationTest);
}  // namespace backend_test
