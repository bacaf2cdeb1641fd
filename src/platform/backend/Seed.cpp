/*
 * Turns the JSON text of a seed into a Seed record, or throws a SeedError at the first problem,
 * naming the source and the place. Sections are read in a fixed order because later ones are
 * checked against earlier ones: currencies first, then the catalogue whose prices use them, then
 * stores, then chests, which look at all three. Single items go through the strict wire readers of
 * the protocol, so a seed item obeys the same rules as one in a strict request. The caller gets a
 * Seed only when the whole text has passed.
 */
#include "platform/backend/Seed.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "platform/backend/Protocol.h"

namespace platform::backend {

namespace {

using OrderedJson = nlohmann::ordered_json;
using protocol::Json;

// An empty place stands for the document as a whole and is left out of the message. Since this
// never returns, callers may use an iterator or value straight after the check that guards it.
[[noreturn]] void Fail(const std::string& source, const std::string& where, const std::string& what) {
  throw SeedError(source + ": " + (where.empty() ? "" : where + ": ") + what);
}

// Without this check a misspelt optional section, such as "Store" for "Stores", would be skipped
// in silence and the data would be missing from the database.
void CheckKeys(const OrderedJson& j, const std::set<std::string>& known, const std::string& source,
               const std::string& where) {
  for (const auto& [key, value] : j.items())
    if (!known.count(key)) Fail(source, where, "unknown field '" + key + "'");
}

}  // namespace

Seed ParseSeed(std::string_view text, const std::string& source) {
  OrderedJson root;
  try {
    // The ordered form of the JSON type is used because the plain one sorts object keys, which
    // would lose the file order of stores, chests and title data.
    root = OrderedJson::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    Fail(source, "", std::string("not valid JSON: ") + e.what());
  }
  if (!root.is_object()) Fail(source, "", "must hold one JSON object");
  CheckKeys(root, {"CatalogVersion", "Currencies", "Catalog", "Stores", "Chests", "TitleData"}, source, "");

  Seed seed;
  auto version = root.find("CatalogVersion");
  // The three tests depend on their order: the iterator must be valid before it is read, and
  // get_ref to a string throws on any other type.
  if (version == root.end() || !version->is_string() ||
      !protocol::IsValidId(version->get_ref<const std::string&>()))
    Fail(source, "CatalogVersion", "must be an id (1 to 128 of A-Z a-z 0-9 _ - . : @ +)");
  seed.catalogVersion = version->get<std::string>();

  auto currencies = root.find("Currencies");
  if (currencies == root.end() || !currencies->is_array() || currencies->empty())
    Fail(source, "Currencies", "must be a list of at least one currency");
  // Collects the accepted codes for the duplicate check below and for the later price and chest
  // checks.
  std::set<std::string> codes;
  for (size_t i = 0; i < currencies->size(); ++i) {
    const auto& c = (*currencies)[i];
    std::string where = "Currencies[" + std::to_string(i) + "]";
    if (!c.is_object()) Fail(source, where, "must be an object");
    CheckKeys(c, {"Code", "InitialBalance"}, source, where);
    auto code = c.find("Code");
    if (code == c.end() || !code->is_string() || !protocol::IsValidId(code->get_ref<const std::string&>()))
      Fail(source, where + ".Code", "must be an id");
    auto initial = c.find("InitialBalance");
    // A number with a decimal point fails is_number_integer, even 10.0. The value is compared as
    // 64 bits so that 2147483648 is seen as too large instead of wrapping to a negative 32-bit
    // number.
    if (initial == c.end() || !initial->is_number_integer() || initial->get<int64_t>() < 0 ||
        initial->get<int64_t>() > std::numeric_limits<int32_t>::max())
      Fail(source, where + ".InitialBalance", "must be a whole number from 0 to 2147483647");
    if (code->get<std::string>() == ids::FreeChestCurrency)
      Fail(source, where + ".Code",
           std::string("'") + ids::FreeChestCurrency + "' is kept for the free-chest request and cannot be a currency");
    // insert gives false in second when the code is already there, so one call both tests and
    // records it.
    if (!codes.insert(code->get<std::string>()).second)
      Fail(source, where + ".Code", "'" + code->get<std::string>() + "' is listed twice");
    seed.currencies.push_back({code->get<std::string>(), initial->get<int64_t>()});
  }

  // Reads codes by reference, so it must run after the currency loop. A price of 0 still needs a
  // known currency.
  auto checkPrices = [&](const PriceMap& prices, const std::string& where) {
    for (const auto& [code, price] : prices)
      if (!codes.count(code)) Fail(source, where + ".VirtualCurrencyPrices", "unknown currency '" + code + "'");
  };

  auto catalog = root.find("Catalog");
  if (catalog == root.end() || !catalog->is_array()) Fail(source, "Catalog", "must be a list");
  std::set<std::string> itemIds;
  for (size_t i = 0; i < catalog->size(); ++i) {
    std::string where = "Catalog[" + std::to_string(i) + "]";
    CatalogItem item;
    try {
      // The reader takes the plain JSON type, hence the conversion; key order does not matter
      // inside one item. Its message is passed on with this item's place put in front.
      protocol::Read(Json((*catalog)[i]), item, true);
    } catch (const protocol::BadRequest& bad) {
      Fail(source, where, bad.error.message);
    }
    if (!itemIds.insert(item.ItemId).second) Fail(source, where + ".ItemId", "'" + item.ItemId + "' is listed twice");
    // Seeds written before stacks had counts leave it out: one use, as then.
    const bool statesUses = (*catalog)[i].contains("UsesPerPurchase");
    // This has to look at the raw JSON, because after reading, a field left out and a stated 1
    // both give UsesPerPurchase 1.
    if (!item.IsStackable && statesUses)
      Fail(source, where + ".UsesPerPurchase", "only a stackable item has uses");
    checkPrices(item.VirtualCurrencyPrices, where);
    if (item.DisplayName.empty()) item.DisplayName = item.ItemId;
    seed.catalog.push_back(std::move(item));
  }

  if (auto stores = root.find("Stores"); stores != root.end()) {
    if (!stores->is_object()) Fail(source, "Stores", "must be an object of store id to list of items");
    for (const auto& [storeId, list] : stores->items()) {
      std::string where = "Stores." + storeId;
      if (!protocol::IsValidId(storeId)) Fail(source, where, "the store id is not an id");
      if (!list.is_array()) Fail(source, where, "must be a list");
      std::vector<StoreItem> items;
      // Made anew for each store: an item may be sold in several stores, but only once in each.
      std::set<std::string> inStore;
      for (size_t i = 0; i < list.size(); ++i) {
        std::string at = where + "[" + std::to_string(i) + "]";
        StoreItem item;
        try {
          protocol::Read(Json(list[i]), item, true);
        } catch (const protocol::BadRequest& bad) {
          Fail(source, at, bad.error.message);
        }
        // A store can only price items the catalogue defines, which is why the catalogue is
        // complete before this section is read.
        if (!itemIds.count(item.ItemId)) Fail(source, at + ".ItemId", "'" + item.ItemId + "' is not in the catalogue");
        if (!inStore.insert(item.ItemId).second) Fail(source, at + ".ItemId", "'" + item.ItemId + "' is listed twice");
        checkPrices(item.VirtualCurrencyPrices, at);
        items.push_back(std::move(item));
      }
      seed.stores.emplace_back(storeId, std::move(items));
    }
  }

  // Must follow both the catalogue and the stores, since a chest is looked up in the first and
  // must be absent from the second.
  if (auto chests = root.find("Chests"); chests != root.end()) {
    if (!chests->is_object()) Fail(source, "Chests", "must be an object of chest id to contents");
    for (const auto& [chestId, contents] : chests->items()) {
      std::string where = "Chests." + chestId;
      auto chestItem = std::find_if(seed.catalog.begin(), seed.catalog.end(),
                                    [&](const CatalogItem& item) { return item.ItemId == chestId; });
      if (chestItem == seed.catalog.end()) Fail(source, where, "'" + chestId + "' is not in the catalogue");
      if (chestItem->IsStackable) Fail(source, where, "a chest does not stack");
      // Listing a currency with price 0 is accepted, as that means not sold for it.
      for (const auto& [code, price] : chestItem->VirtualCurrencyPrices)
        if (price != 0) Fail(source, where, "a chest is given away, not sold: its " + code + " price must be 0");
      for (const auto& [storeId, items] : seed.stores)
        for (const auto& item : items)
          if (item.ItemId == chestId) Fail(source, where, "a chest is given away, not sold in store '" + storeId + "'");
      if (!contents.is_object()) Fail(source, where, "must be an object");
      CheckKeys(contents, {"Items", "VirtualCurrencies"}, source, where);
      ChestContents chest;
      chest.chestId = chestId;
      if (auto items = contents.find("Items"); items != contents.end()) {
        if (!items->is_array()) Fail(source, where + ".Items", "must be a list of catalogue item ids");
        // Only items that do not stack are entered here, because the stackable test comes first
        // and stops the condition. Listing a stackable Medkit twice therefore gives two entries in
        // chest.items, while a second copy of a non-stackable item is refused.
        std::set<std::string> once;
        for (size_t i = 0; i < items->size(); ++i) {
          std::string at = where + ".Items[" + std::to_string(i) + "]";
          const auto& id = (*items)[i];
          if (!id.is_string()) Fail(source, at, "must be a catalogue item id");
          const std::string itemId = id.get<std::string>();
          auto item = std::find_if(seed.catalog.begin(), seed.catalog.end(),
                                   [&](const CatalogItem& c) { return c.ItemId == itemId; });
          if (item == seed.catalog.end()) Fail(source, at, "'" + itemId + "' is not in the catalogue");
          if (itemId == chestId) Fail(source, at, "a chest cannot hold itself");
          if (!item->IsStackable && !once.insert(itemId).second)
            Fail(source, at, "'" + itemId + "' does not stack and is listed twice");
          chest.items.push_back(itemId);
        }
      }
      if (auto amounts = contents.find("VirtualCurrencies"); amounts != contents.end()) {
        if (!amounts->is_object()) Fail(source, where + ".VirtualCurrencies", "must be an object of code to amount");
        for (const auto& [code, amount] : amounts->items()) {
          std::string at = where + ".VirtualCurrencies." + code;
          if (!codes.count(code)) Fail(source, at, "unknown currency '" + code + "'");
          // The upper limit also makes the narrowing to int32_t below lossless. Zero is refused,
          // so every listed currency grants something.
          if (!amount.is_number_integer() || amount.get<int64_t>() < 1 || amount.get<int64_t>() > 1'000'000)
            Fail(source, at, "must be a whole number from 1 to 1000000");
          chest.currencies.emplace_back(code, amount.get<int32_t>());
        }
      }
      // Covers missing sections as well as empty ones, so {} and {"Items": []} are both refused.
      if (chest.items.empty() && chest.currencies.empty()) Fail(source, where, "an empty chest grants nothing");
      seed.chests.push_back(std::move(chest));
    }
  }

  if (auto title = root.find("TitleData"); title != root.end()) {
    if (!title->is_object()) Fail(source, "TitleData", "must be an object of text values");
    for (const auto& [key, value] : title->items()) {
      if (!protocol::IsValidId(key)) Fail(source, "TitleData." + key, "the key is not an id");
      // Numbers and booleans are not converted: a value of 3 has to be written as "3". An empty
      // text is accepted.
      if (!value.is_string()) Fail(source, "TitleData." + key, "must be a text");
      seed.titleData.emplace_back(key, value.get<std::string>());
    }
  }
  return seed;
}

// The path doubles as the source name in error messages. An empty file gives empty text, which
// ParseSeed refuses as not valid JSON.
Seed LoadSeedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SeedError(path + ": cannot be read");
  std::stringstream text;
  text << in.rdbuf();
  return ParseSeed(text.str(), path);
}

}  // namespace platform::backend
