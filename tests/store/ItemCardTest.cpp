// The item card on its own, made from the shipped template: what each kind of
// item shows (prices, the owned state, the use count, the picture, the rarity
// line) and what a purchase changes. One table, one row per rule.
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "backend/LocalStoreDatabase.h"
#include "engine/EngineFixture.h"
#include "platform/backend/Seed.h"
#include "platform/engine/GameObject.h"
#include "store/StoreItemEntity.h"

namespace {

using platform::backend::CatalogItem;
using platform::backend::ItemInstance;
using platform::backend::PriceMap;
using platform::core::Color;

// Describes one item card per table row: what goes in, then what must be visible. The
// parameterized test copies the shipped card, feeds it through the store or the inventory form of
// Init, calls Purchased if the row asks for it, and compares texts, visibility, colour and clicks.
// The tests after it cover the parsing of item kinds, the lookups of the local store list, and
// whether the shipped list and catalogue agree.
struct CardCase {
  // Serves as the test's name too, so the letters and digits of each rule have to differ from
  // those of the others.
  const char* rule;
  // The store form when `prices` is set, else the inventory form.
  std::optional<PriceMap> prices;
  // Only the store form is given owned and stackable; the inventory form has no argument for them.
  bool owned = false;
  bool stackable = false;
  // Whether it is set also selects the item id used in the test.
  std::optional<int32_t> uses;  // inventory form
  StoreItemClass type = StoreItemClass::Skin;
  const char* rarity = "";
  bool purchasedAfter = false;  // Purchased() is called after Init
  // What the card shows.
  const char* cash = nullptr;    // null: hidden
  // The second currency: "GM" in the price map belongs to cash, "VM" to this one.
  const char* zorbix = nullptr;  // null: hidden
  const char* downText = "";
  const char* count = "";
  bool clickable = true;
  // Expected when a row names no rarity, since an empty rarity means the first one in the list.
  Color line{0.6f, 0.65f, 0.7f, 1};  // the first rarity's
};

// Rows are filled by position, and fields left off at the end keep their defaults: the first row
// stops at "300", so it expects no lower text, no count and a clickable card. A field added in the
// middle of the struct shifts the values in these rows. A price of 0 hides its label just as a
// missing price does, and a count appears from two uses on: 1 gives "", 2 gives "x2".
const CardCase kCases[] = {
    {"only the VM price when GM is 0", PriceMap{{"GM", 0}, {"VM", 300}}, false, false, {}, StoreItemClass::Skin, "",
     false, nullptr, "300"},
    {"both prices", PriceMap{{"GM", 200}, {"VM", 300}}, false, false, {}, StoreItemClass::Skin, "", false, "200",
     "300"},
    {"a missing price stays hidden", PriceMap{{"GM", 200}}, false, false, {}, StoreItemClass::Skin, "", false, "200",
     nullptr},
    {"owned and not stackable: bought, no prices, not clickable", PriceMap{{"GM", 200}, {"VM", 300}}, true, false, {},
     StoreItemClass::Skin, "", false, nullptr, nullptr, "Purcased", "", false},
    {"owned and stackable: still on sale", PriceMap{{"GM", 200}}, true, true, {}, StoreItemClass::Skin, "", false,
     "200", nullptr},
    {"bought now: prices go, not clickable", PriceMap{{"GM", 200}, {"VM", 300}}, false, false, {},
     StoreItemClass::Skin, "", true, nullptr, nullptr, "Purcased", "", false},
    {"bought now but stackable: unchanged", PriceMap{{"GM", 200}}, false, true, {}, StoreItemClass::Skin, "", true,
     "200", nullptr},
    {"inventory: one use shows no count", std::nullopt, false, true, 1, StoreItemClass::UseItems, "", false, nullptr,
     nullptr, "Purcased", ""},
    {"inventory: two uses show x2", std::nullopt, false, true, 2, StoreItemClass::UseItems, "", false, nullptr,
     nullptr, "Purcased", "x2"},
    {"inventory: no uses set, no count", std::nullopt, false, false, {}, StoreItemClass::Skin, "", false, nullptr,
     nullptr, "Purcased", ""},
    {"an emote shows its own picture", std::nullopt, false, false, {}, StoreItemClass::Animation, "", false,
     nullptr, nullptr, "Purcased", "", true},
    {"a named rarity colours the line", PriceMap{{"GM", 200}}, false, false, {}, StoreItemClass::Skin, "Epic", false,
     "200", nullptr, "", "", true, Color(0.7f, 0.3f, 1, 1)},
    {"an unknown rarity leaves the template's line", PriceMap{{"GM", 200}}, false, false, {}, StoreItemClass::Skin,
     "NoSuchRarity", false, "200", nullptr, "", "", true, Color(0.9f, 0.1f, 0.1f, 1)},
};

// Shared by the table and by one plain test further down; GetParam may be called only in the
// table's test, as the plain one has no row.
class ItemCardTest : public EngineTest, public ::testing::WithParamInterface<CardCase> {
 protected:
  std::filesystem::path AssetsDir() const override { return SANDBOX_ASSETS_DIR; }
};

TEST_P(ItemCardTest, TheCardShowsWhatTheItemIs) {
  const CardCase& c = GetParam();
  const platform::engine::GameObject* prototype = engine().resources().LoadTemplate("UI/StoreItemEntity");
  ASSERT_NE(prototype, nullptr);
  // A new copy for each row, so a purchase or a colour from one row cannot reach the next.
  platform::engine::GameObject* card = engine().Instantiate(*prototype);
  auto* entity = card->GetComponent<StoreItemEntity>();
  ASSERT_TRUE(entity && entity->button && entity->downLine);
  // Has to come before Init. The row with an unknown rarity expects exactly this red afterwards,
  // while rows with a known or empty rarity expect it to be painted over.
  entity->downLine->color = Color(0.9f, 0.1f, 0.1f, 1);  // so that an unchanged line shows
  int clicks = 0;
  // Tests whether uses is set, not its value. The ids have to be real ones, because the picture
  // "Store/" plus id is looked up below.
  const std::string id = c.type == StoreItemClass::Animation ? "Wave" : (c.uses ? "Medkit" : "Builder");
  // Decided by whether prices is set; a map without entries would still take the store form.
  if (c.prices) {
    CatalogItem item;
    item.ItemId = id;
    item.IsStackable = c.stackable;
    entity->Init(item, c.rarity, c.type, *c.prices, c.owned, [&] { ++clicks; });
  } else {
    ItemInstance item;
    item.ItemId = id;
    item.RemainingUses = c.uses;
    entity->Init(item, c.rarity, c.type, [&] { ++clicks; });
  }
  // Follows Init because the result depends on what Init was told: a stackable item keeps its
  // price of 200, any other loses its prices and its click.
  if (c.purchasedAfter) entity->Purchased();

  // Reads the label's own switch, not its parents', so the result does not depend on where the
  // card hangs.
  auto shown = [](const platform::ui::Text* text) { return text->gameObject().activeSelf(); };
  EXPECT_EQ(shown(entity->cashPrice), c.cash != nullptr);
  // The text is compared only for a visible label; what a hidden one holds does not matter.
  if (c.cash) {
    EXPECT_EQ(entity->cashPrice->text, c.cash);
  }
  EXPECT_EQ(shown(entity->zorbixPrice), c.zorbix != nullptr);
  if (c.zorbix) {
    EXPECT_EQ(entity->zorbixPrice->text, c.zorbix);
  }
  EXPECT_EQ(entity->downText->text, c.downText);
  EXPECT_EQ(entity->countText->text, c.count);
  EXPECT_EQ(entity->itemName->text, id);
  EXPECT_EQ(entity->button->interactable, c.clickable);
  // Every item of these rows (emotes too) has its own picture, and its card shows it.
  const std::string picture = "Store/" + id;
  ASSERT_TRUE(engine().resources().Exists(platform::engine::AssetKind::Picture, picture)) << picture;
  EXPECT_EQ(entity->icon->sprite, picture);
  EXPECT_EQ(entity->downLine->color, c.line);
  if (c.clickable) {
    entity->button->onClick.Invoke();
    // Exactly one, so a handler that was added twice fails as well.
    EXPECT_EQ(clicks, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Rules, ItemCardTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CardCase>& info) {
                           // Test names may not hold spaces or punctuation, so "both prices"
                           // becomes "bothprices".
                           std::string name;
                           // The cast is needed because isalnum is undefined for negative char
                           // values.
                           for (const char* p = info.param.rule; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

TEST(StoreItemClassText, NamesAndNumbersReadAsTheKindAnythingElseAsDefault) {
  // The whole text has to match: "3" is read as the number of a kind, but "3x" is refused rather
  // than cut to 3. Case counts, and a number outside the kinds, like "42", gives Default instead
  // of an invalid value.
  struct Case {
    const char* text;
    StoreItemClass kind;
  } cases[] = {{"Skin", StoreItemClass::Skin},         {"UseItems", StoreItemClass::UseItems},
               {"3", StoreItemClass::PhysicGunColor},  {"0", StoreItemClass::Default},
               {"skin", StoreItemClass::Default},      {"", StoreItemClass::Default},
               {"42", StoreItemClass::Default},        {"3x", StoreItemClass::Default},
               {"Player", StoreItemClass::Default}};
  for (const Case& c : cases) EXPECT_EQ(ParseStoreItemClass(c.text), c.kind) << c.text;
}

}  // namespace

namespace {

TEST(LocalStoreList, FindsEntriesFreeItemsAndRarities) {
  LocalStoreDatabase list;
  // The last value marks a free item: Contains finds both entries, ContainsInLocal only Prisoner.
  list.storeItems = {{"Prisoner", "", "Skin", true}, {"Builder", "Rare", "Skin", false}};
  // The unnamed red rarity stands second, so a lookup by plain comparison would return it for ""
  // instead of Common.
  list.storeItemRarities = {{"Common", Color(0.6f, 0.65f, 0.7f, 1)}, {"", Color(1, 0, 0, 1)}, {"Rare", Color(0, 0, 1, 1)}};
  EXPECT_TRUE(list.Contains("Builder"));
  EXPECT_FALSE(list.Contains("Robot"));
  EXPECT_TRUE(list.ContainsInLocal("Prisoner"));
  EXPECT_FALSE(list.ContainsInLocal("Builder"));
  EXPECT_FALSE(list.ContainsInLocal("Robot"));
  // An empty name is the first rarity, even with another one named "".
  ASSERT_NE(list.GetStoreItemRatiry(""), nullptr);
  EXPECT_EQ(list.GetStoreItemRatiry("")->name, "Common");
  EXPECT_EQ(list.GetStoreItemRatiry("Rare")->downLineColor, Color(0, 0, 1, 1));
  // An unknown name gives null rather than the first rarity.
  EXPECT_EQ(list.GetStoreItemRatiry("Epic"), nullptr);
  list.storeItemRarities.clear();
  // With no rarities there is no first one to fall back on, so even the empty name gives null.
  EXPECT_EQ(list.GetStoreItemRatiry(""), nullptr);
}

// The shipped list describes every item of the shipped catalogue, each with a
// kind the game knows, and gives the default skin and colour for free.
TEST_F(ItemCardTest, TheShippedListCoversTheShippedCatalogue) {
  auto* list = engine().resources().Load<LocalStoreDatabase>(LocalStoreDatabase::kAssetName);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->ContainsInLocal("Prisoner"));
  EXPECT_TRUE(list->ContainsInLocal("Blue"));
  for (const Old::StoreItem& item : list->storeItems) {
    // The parser returns Default both for that word and for anything it does not know, so the word
    // is tested separately; otherwise a misspelt kind could not be told from a real Default.
    EXPECT_TRUE(item.itemClass == "Default" || ParseStoreItemClass(item.itemClass) != StoreItemClass::Default)
        << item.name;
    EXPECT_TRUE(item.rarity.empty() || list->GetStoreItemRatiry(item.rarity)) << item.name;
  }
  const auto seed = platform::backend::LoadSeedFile(std::string(SANDBOX_ASSETS_DIR) + "/backend/seed.json");
  // An empty catalogue would let the loop below pass without a single check.
  ASSERT_FALSE(seed.catalog.empty());
  // Checked in one direction: the list may hold items that the catalogue does not sell.
  for (const CatalogItem& item : seed.catalog) EXPECT_TRUE(list->Contains(item.ItemId)) << item.ItemId;
}

}  // namespace
