/*
 * Turns the folder tree below the assets directory into the list of main categories and writes
 * that list out as asset text. UpdateDatabase takes a category's name and type from its folder
 * name, then fills it with tool references or with sub-categories of templates; CollectFiles does
 * the recursive search and NaturalSort orders the tools. The result grows in a local list that
 * replaces `categories` as the last step. ToJson writes whatever `categories` holds at that
 * moment, so it belongs after a successful UpdateDatabase, and its keys match the field names
 * registered at the top.
 */
#include "spawnmenu/SpawnMenuDatabase.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "foundation/GameExtensions.h"
#include "platform/files/FileStore.h"
#include "platform/ui/Utf8.h"

namespace fs = std::filesystem;
namespace files = platform::files;
using platform::core::Fail;
using platform::core::Result;

// The texts stand in the order of the enumerators, because ToJson picks one by the enum's integer
// value: Tools is 3 and gives "Tools". A new enumerator needs its text at the same position.
SANDBOX_ENUM(CategoryType, "Props", "Npc", "Weapons", "Tools", "UseItems");

SANDBOX_DATA_ASSET(SubToolCategory) { t.Field("toolVariables", &SubToolCategory::toolVariables); }

SANDBOX_RECORD(SubSpawnCategory) {
  t.Field("name", &SubSpawnCategory::name);
  t.Field("objects", &SubSpawnCategory::objects);
}

SANDBOX_RECORD(MainCategory) {
  t.Field("name", &MainCategory::name);
  t.Field("type", &MainCategory::type);
  t.Field("icon", &MainCategory::icon);
  t.Field("subSpawnCategories", &MainCategory::subSpawnCategories);
  t.Field("subToolCategories", &MainCategory::subToolCategories);
}

SANDBOX_DATA_ASSET(SpawnMenuDatabase) { t.Field("categories", &SpawnMenuDatabase::categories); }

SubToolCategory::~SubToolCategory() = default;
SpawnMenuDatabase::~SpawnMenuDatabase() = default;

namespace {

constexpr std::string_view kRoot = "SpawnMenuRuntime";
constexpr std::string_view kTemplateSuffix = ".template.json";
constexpr std::string_view kAssetSuffix = ".asset.json";
constexpr std::string_view kPictureSuffix = ".png";

// "SpawnMenuRuntime/[3]Tools/[01]Remove" gives "[01]Remove"; a name without a slash comes back
// whole.
std::string LastPart(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Resource names of the files ending in `suffix` in `folder` and below (the
// folder's own first, then each sub-folder's, in name order).
Result<void> CollectFiles(const fs::path& assetsDir, const std::string& folder, std::string_view suffix,
                          std::vector<std::string>& out) {
  auto names = files::List(assetsDir / folder, suffix);
  if (!names) return Fail(names.error());
  // The suffix is cut off because references hold resource names: "Crate.template.json" is stored
  // as its folder path plus "/Crate".
  for (const std::string& file : *names) out.push_back(folder + "/" + file.substr(0, file.size() - suffix.size()));
  auto folders = files::ListFolders(assetsDir / folder);
  if (!folders) return Fail(folders.error());
  for (const std::string& sub : *folders)
    if (auto r = CollectFiles(assetsDir, folder + "/" + sub, suffix, out); !r) return r;
  return {};
}

// Whether the data asset file declares the type `type`.
bool IsAssetOfType(const fs::path& file, std::string_view type) {
  // A file that cannot be read counts as another type and is passed over; it does not make the
  // rebuild fail.
  auto text = files::ReadText(file);
  if (!text) return false;
  // With exceptions switched off, malformed text gives a discarded value, which is not an object
  // and so answers false.
  auto json = nlohmann::json::parse(*text, nullptr, false);
  return json.is_object() && json.value("type", std::string()) == type;
}

}  // namespace

// --- names ---------------------------------------------------------------------------------

std::string SubToolCategory::Name() const { return GameExtensions::GetFixNameByOrder(LastPart(assetName())); }

// The first match decides, so a name with both "Weapons" and "Items" is a weapons category.
// "[5]Items" gives UseItems. Npc is not derived from a folder name.
CategoryType SpawnMenuDatabase::TypeOfFolder(std::string_view folderName) {
  if (folderName.find("Tools") != std::string_view::npos) return CategoryType::Tools;
  if (folderName.find("Weapons") != std::string_view::npos) return CategoryType::Weapons;
  if (folderName.find("Items") != std::string_view::npos) return CategoryType::UseItems;
  return CategoryType::Props;
}

// Digit runs are padded with leading spaces to the longest text's length (a
// space sorts before every digit, so a shorter number comes first). Runs of
// other characters stand as they are: a text comparison by culture ignores
// the U+FFFF filler such runs would get, so a filler would change nothing
// there and only reorder texts here. Keys compare by code point with letters
// folded to lower case first (a culture's "Axe" before "lamp"), then exactly.
std::vector<std::string> SpawnMenuDatabase::NaturalSort(const std::vector<std::string>& list) {
  namespace utf8 = platform::ui::utf8;
  // Counted in characters over the whole list, not in bytes. No digit run can be longer than this,
  // so padded runs come out equally wide and line up when compared.
  size_t maxLen = 0;
  for (const std::string& s : list) maxLen = std::max(maxLen, utf8::Length(s));
  auto isDigit = [](char32_t c) { return c >= U'0' && c <= U'9'; };
  struct Key {
    std::u32string folded, exact;
    size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    std::u32string key, digits;
    // For "Tool 2" and "Tool 10" maxLen is 7: the runs become six spaces and "2", and five spaces
    // and "10". They first differ where one has a space and the other "1", so 2 comes first. By
    // the same rule "2" comes before "02".
    auto flushDigits = [&] {
      if (digits.size() < maxLen) key.append(maxLen - digits.size(), U' ');
      key += digits;
      digits.clear();
    };
    const std::string& text = list[i];
    // The loop has no step of its own; Next moves pos past the character it returns.
    for (size_t pos = 0; pos < text.size();) {
      auto c = static_cast<char32_t>(utf8::Next(text, pos));
      if (isDigit(c)) {
        digits.push_back(c);
        continue;
      }
      if (!digits.empty()) flushDigits();
      key.push_back(c);
    }
    // A text that ends in digits still has its last run waiting here.
    if (!digits.empty()) flushDigits();
    std::u32string folded = key;
    // Only A to Z are folded; other capital letters keep their own code points.
    for (char32_t& c : folded)
      if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
    keys.push_back({std::move(folded), std::move(key), i});
  }
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.exact < b.exact;
  });
  std::vector<std::string> sorted;
  sorted.reserve(list.size());
  // The index leads back to the original text, since the key holds the padding.
  for (const Key& key : keys) sorted.push_back(list[key.index]);
  return sorted;
}

// --- the authoring step ----------------------------------------------------------------------

Result<void> SpawnMenuDatabase::UpdateDatabase(const fs::path& assetsDir) {
  // An early return below drops this list and leaves `categories` as it was.
  std::vector<MainCategory> built;
  auto folders = files::ListFolders(assetsDir / kRoot);
  if (!folders) return Fail(folders.error());
  for (const std::string& folder : *folders) {
    const std::string path = std::string(kRoot) + "/" + folder;
    MainCategory category;
    category.name = GameExtensions::GetFixNameByOrder(folder);
    category.type = TypeOfFolder(folder);
    if (files::IsFile(assetsDir / (path + "/Icon" + std::string(kPictureSuffix)))) category.icon = path + "/Icon";

    if (category.type == CategoryType::Tools) {
      std::vector<std::string> assets;
      if (auto r = CollectFiles(assetsDir, path, kAssetSuffix, assets); !r) return r;
      // CollectFiles cut the suffix off, so it is put back to open the file. Assets of other types
      // may lie in the same tree and are dropped here.
      std::erase_if(assets, [&](const std::string& name) {
        return !IsAssetOfType(assetsDir / (name + std::string(kAssetSuffix)), "SubToolCategory");
      });
      // Sorted by asset name; of two assets with one name, the first found stands.
      std::map<std::string, std::string> byName;
      // Sorting by the last part makes the folder depth irrelevant: "[02]Weld" in a sub-folder
      // still comes before "[10]Timer" at the top. A name enters the list only when the map took
      // it, so it occurs once.
      std::vector<std::string> names;
      for (const std::string& asset : assets)
        if (byName.emplace(LastPart(asset), asset).second) names.push_back(LastPart(asset));
      for (const std::string& name : NaturalSort(names)) category.subToolCategories.push_back({byName[name]});
    } else {
      // Templates are looked for only in a sub-folder's "Resources" and below; a template lying
      // directly in the category folder is not listed.
      auto subFolders = files::ListFolders(assetsDir / path);
      if (!subFolders) return Fail(subFolders.error());
      for (const std::string& sub : *subFolders) {
        SubSpawnCategory subCategory;
        subCategory.name = GameExtensions::GetFixNameByOrder(sub);
        std::vector<std::string> templates;
        if (auto r = CollectFiles(assetsDir, path + "/" + sub + "/Resources", kTemplateSuffix, templates); !r)
          return r;
        for (std::string& name : templates) subCategory.objects.push_back({std::move(name)});
        category.subSpawnCategories.push_back(std::move(subCategory));
      }
    }
    built.push_back(std::move(category));
  }
  categories = std::move(built);
  return {};
}

std::string SpawnMenuDatabase::ToJson() const {
  using Json = nlohmann::ordered_json;
  // Generic, because it serves both template and tool references; only their names are stored.
  auto names = [](const auto& refs) {
    Json list = Json::array();
    for (const auto& ref : refs) list.push_back(ref.name);
    return list;
  };
  Json categoriesJson = Json::array();
  for (const MainCategory& category : categories) {
    Json subs = Json::array();
    for (const SubSpawnCategory& sub : category.subSpawnCategories)
      subs.push_back({{"name", sub.name}, {"objects", names(sub.objects)}});
    // The type is stored as its text, not its number. The ordered JSON type keeps the keys in the
    // order written here.
    categoriesJson.push_back({{"name", category.name},
                              {"type", platform::engine::EnumNames<CategoryType>::names()[static_cast<int>(category.type)]},
                              {"icon", category.icon},
                              {"subSpawnCategories", std::move(subs)},
                              {"subToolCategories", names(category.subToolCategories)}});
  }
  Json asset = {{"type", "SpawnMenuDatabase"}, {"categories", std::move(categoriesJson)}};
  return asset.dump(2) + "\n";
}
