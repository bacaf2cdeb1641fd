// The seed file: the catalogue, stores, currencies with starting balances and
// title data that a new, empty database is filled with.
//
//   {
//     "CatalogVersion": "Main",
//     "Currencies": [{"Code": "GM", "InitialBalance": 1000}, ...],
//     "Catalog": [{"ItemId": ..., "ItemClass": ..., "DisplayName": ...,
//                  "IsStackable": false, "VirtualCurrencyPrices": {"GM": 250}}, ...],
//     "Stores": {"pStore": [{"ItemId": ..., "VirtualCurrencyPrices": {...}}], ...},
//     "TitleData": {"Version": "0.10.12", ...}
//   }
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

struct Seed {
  std::string catalogVersion;
  std::vector<SeedCurrency> currencies;
  std::vector<CatalogItem> catalog;
  std::vector<std::pair<std::string, std::vector<StoreItem>>> stores;  // in file order
  std::vector<std::pair<std::string, std::string>> titleData;
};

// Reads and checks a seed; errors name the file and the place in it, e.g.
// "seed.json: Stores.pStore[2].ItemId: 'Nope' is not in the catalogue".
Seed ParseSeed(std::string_view text, const std::string& sourceName);
Seed LoadSeedFile(const std::string& path);

}  // namespace platform::backend
