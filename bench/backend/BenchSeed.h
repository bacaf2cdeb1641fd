// The catalogue both backend benchmarks load: one cheap stackable item, and
// money for every purchase they make.
#pragma once

namespace bench_backend {

inline const char* kSeed = R"({
  "CatalogVersion": "Bench",
  "Currencies": [{"Code": "GM", "InitialBalance": 1000000000}],
  "Catalog": [{"ItemId": "Medkit", "ItemClass": "Item", "IsStackable": true, "VirtualCurrencyPrices": {"GM": 1}}],
  "Stores": {"iStore": [{"ItemId": "Medkit", "VirtualCurrencyPrices": {"GM": 1}}]}
})";

}  // namespace bench_backend
