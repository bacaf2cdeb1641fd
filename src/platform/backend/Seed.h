// The seed file: the catalogue, stores, currencies with starting balances and
// title data that a new, empty database is filled with.
//
//   {
//     "CatalogVersion": "Main",
//     "Currencies": [{"Code": "GM", "InitialBalance": 1000}, ...],
//     "Catalog": [{"ItemId": ..., "ItemClass": ..., "DisplayName": ...,
//                  "IsStackable": false, "VirtualCurrencyPrices": {"GM": 250}},
//                 {"ItemId": "Medkit", ..., "IsStackable": true, "UsesPerPurchase": 3, ...}, ...],
//     "Stores": {"pStore": [{"ItemId": ..., "VirtualCurrencyPrices": {...}}], ...},
//     "Chests": {"BasicChest": {"Items": ["Medkit", ...], "VirtualCurrencies": {"GM": 100}}},
//     "TitleData": {"Version": "0.10.12", ...}
//   }
//
// A stackable item states how many uses one purchase adds ("UsesPerPurchase",
// 1 to 1000000; 1 when left out, as in seeds older than the field); an item
// that does not stack has none. A chest is a catalogue
// item that is given away, never sold (no price above 0, in no store): the
// free-chest request grants its contents, each listed item as one purchase of
// it would (a stackable one its uses per purchase; one that does not stack
// only when not owned yet), and the currency amounts.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend/Records.h"

namespace platform::backend {

class SeedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SeedCurrency {
  std::string code;
  int64_t initialBalance = 0;
};

// What opening a chest grants.
struct ChestContents {
  std::string chestId;                // the chest's catalogue item
  std::vector<std::string> items;     // catalogue item ids, in file order; a stackable one may repeat
  std::vector<std::pair<std::string, int32_t>> currencies;  // code and amount, in file order
};

struct Seed {
  std::string catalogVersion;
  std::vector<SeedCurrency> currencies;
  std::vector<CatalogItem> catalog;
  std::vector<std::pair<std::string, std::vector<StoreItem>>> stores;  // in file order
  std::vector<ChestContents> chests;                                   // in file order
  std::vector<std::pair<std::string, std::string>> titleData;
};

// Reads and checks a seed; errors name the file and the place in it, e.g.
// "seed.json: Stores.pStore[2].ItemId: 'Nope' is not in the catalogue".
Seed ParseSeed(std::string_view text, const std::string& sourceName);
Seed LoadSeedFile(const std::string& path);

}  // namespace platform::backend
