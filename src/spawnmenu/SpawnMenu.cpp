/*
 * Builds the spawn menu from a catalogue and acts on what the player picks in it. LoadObjectsList
 * makes a tab and a page for each category and fills the page with hidden entries, grouped by name
 * in the page's contents; showing a sub-category or a tool means switching those groups on and
 * off. Picked props go to the session's spawner and weapons to the weapon bar, both reached
 * through providers that may be absent. Picking a tool sets the tool manager's current tool, and
 * the values typed into its setting widgets are read back through GetToolData.
 */
#include "spawnmenu/SpawnMenu.h"

#include "items/UsableItems.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "tools/ToolManager.h"
#include "ui/LocalizationText.h"
#include "world/Providers.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::core::VariantList;
using platform::engine::GameObject;
using platform::engine::Ref;
using platform::engine::Transform;

SANDBOX_COMPONENT(SpawnMenu) {
  t.Field("menuRoot", &SpawnMenu::menuRoot);
  t.Field("upRoot", &SpawnMenu::upRoot);
  t.Field("kinematicToggle", &SpawnMenu::kinematicToggle);
  t.Field("spawnMenuDatabase", &SpawnMenu::spawnMenuDatabase);
  t.Field("spawnButtonEntity", &SpawnMenu::spawnButtonEntity);
  t.Field("subListEntity", &SpawnMenu::subListEntity);
  t.Field("upCategoryEntity", &SpawnMenu::upCategoryEntity);
  t.Field("spawnCategoryEntity", &SpawnMenu::spawnCategoryEntity);
  t.Field("fieldDrawerSettings", &SpawnMenu::fieldDrawerSettings);
  t.Field("toolCategoryEntity", &SpawnMenu::toolCategoryEntity);
  t.Field("toolDescription", &SpawnMenu::toolDescription);
}

namespace {
constexpr const char* kToolGun = "ToolBaton";
// Compared with the name of the page object, which is the category's name in the catalogue, so the
// two must stay equal.
constexpr const char* kToolsCategory = "Tools";
}  // namespace

// --- hooks -----------------------------------------------------------------------------------

void SpawnMenu::Awake() {
  Singleton::Awake();
  // Makes GetToolData reachable through the tools::ToolData interface, without knowledge of this
  // menu.
  world::Provide<tools::ToolData>(*this, *this);
}

void SpawnMenu::Start() { LoadObjectsList(); }

// --- building --------------------------------------------------------------------------------

GameObject* SpawnMenu::Create(const TemplateRef& templateRef, Transform* parent) {
  // An empty reference is treated like a template that fails to load: it is logged and null comes
  // back, so callers test the result.
  GameObject* prototype = templateRef.empty() ? nullptr : engine().resources().LoadTemplate(templateRef.name);
  if (!prototype) {
    engine().log().Error("SpawnMenu: the template \"{}\" did not load", templateRef.name);
    return nullptr;
  }
  return engine().Instantiate(*prototype, parent);
}

void SpawnMenu::LoadObjectsList() {
  auto* database =
      spawnMenuDatabase.empty() ? nullptr : engine().resources().Load<SpawnMenuDatabase>(spawnMenuDatabase.name);
  if (!database) {
    engine().log().Error("SpawnMenu: the spawn catalogue \"{}\" did not load", spawnMenuDatabase.name);
    return;
  }
  for (const MainCategory& category : database->categories) {
    // A copy, because the tab's callback keeps the name after this loop has moved on.
    const std::string categoryName = category.name;
    // The tab object is named after its category, so that a bot or a test finds it.
    GameObject* tab = Create(upCategoryEntity, upRoot.get());
    if (tab) tab->SetName(categoryName);
    if (tab)
      if (auto* entity = tab->GetComponent<UpCategoryEntity>())
        entity->Init(LocalizationText::GetText(engine(), categoryName) + "   ", category.icon,
                     [this, categoryName] { ActiveMainCategory(categoryName); });

    bool tools = category.type == CategoryType::Tools;
    GameObject* pageObject = Create(tools ? toolCategoryEntity : spawnCategoryEntity, menuRoot.get());
    auto* page = pageObject ? pageObject->GetComponent<MainCategoryEntity>() : nullptr;
    if (!page) {
      engine().log().Error("SpawnMenu: no page for the category \"{}\"", categoryName);
      continue;
    }
    pageObject->SetName(categoryName);
    // The order of the catalogue is kept here, and the first page is the one shown when loading
    // ends.
    mainCategories.emplace_back(page);

    if (tools) {
      for (const auto& toolRef : category.subToolCategories) {
        if (auto* tool = engine().resources().Load<SubToolCategory>(toolRef.name)) BuildToolEntry(*page, category, *tool);
        else engine().log().Error("SpawnMenu: the tool \"{}\" did not load", toolRef.name);
      }
    } else {
      for (const SubSpawnCategory& sub : category.subSpawnCategories) BuildSubCategory(*page, category, sub);
    }

    // ActiveSubCategory works on the current page, so the page must be made current first. The
    // entries were built hidden; this shows the first group of each spawn page, ready for when its
    // tab is opened.
    currentMainCategory.Reset(page);
    if (!category.subSpawnCategories.empty()) ActiveSubCategory(category.subSpawnCategories.front().name);
  }
  // The loop leaves the last page current, so the first one is chosen here, which also hides the
  // others.
  if (!mainCategories.empty() && mainCategories.front())
    ActiveMainCategory(mainCategories.front()->gameObject().name());
}

void SpawnMenu::BuildToolEntry(MainCategoryEntity& page, const MainCategory& category, const SubToolCategory& tool) {
  const std::string name = tool.Name();
  if (GameObject* entry = Create(subListEntity, page.subRoot.get()))
    if (auto* list = entry->GetComponent<SubListEntity>())
      list->Init(name, [this, name] { ActiveToolCategory(name); }, category.icon);
  // Each setting widget goes into two lists: this one switches it on and off with its tool, and
  // the tool's list in toolData reads its value.
  auto& shown = page.Contents(name);
  if (GameObject* line = Create(toolDescription, page.mainRoot.get())) {
    if (auto* text = line->GetComponent<platform::ui::Text>()) text->SetText(LocalizationText::GetText(engine(), name));
    shown.emplace_back(line);
    line->SetActive(false);
  }
  // The entry is made even for a tool without settings, so GetToolData can tell it from an unknown
  // name.
  auto& fields = toolData.emplace_back(name, std::vector<Ref<InspectorField>>{}).second;
  auto* drawers =
      fieldDrawerSettings.empty() ? nullptr : engine().resources().Load<FieldDrawerSettings>(fieldDrawerSettings.name);
  for (const ToolVariable& variable : tool.toolVariables) {
    tools::ValueType type = tools::ResolveValueType(variable.type);
    GameObject* drawer = drawers ? drawers->GetDrawerForType(engine(), type) : nullptr;
    // A setting without an editor is left out of the tool's data as well, so a tool must cope with
    // its absence.
    if (!drawer) {
      engine().log().Warning("SpawnMenu: the setting \"{}\" of \"{}\" has no editor for the type \"{}\"", variable.name,
                             name, variable.type);
      continue;
    }
    GameObject* widget = engine().Instantiate(*drawer, page.mainRoot.get());
    auto* field = widget ? widget->GetComponent<InspectorField>() : nullptr;
    if (!field) continue;
    field->Init(variable);
    widget->SetActive(false);
    shown.emplace_back(widget);
    fields.emplace_back(field);
  }
}

void SpawnMenu::BuildSubCategory(MainCategoryEntity& page, const MainCategory& category, const SubSpawnCategory& sub) {
  const std::string name = sub.name;
  if (GameObject* entry = Create(subListEntity, page.subRoot.get()))
    if (auto* list = entry->GetComponent<SubListEntity>()) list->Init(name, [this, name] { ActiveSubCategory(name); }, "");
  auto& shown = page.Contents(name);
  for (const TemplateRef& object : sub.objects) {
    GameObject* prototype = engine().resources().LoadTemplate(object.name);
    // An object whose template is gone gets no button, and the rest of the group is still built.
    if (!prototype) continue;
    // The picture is named like the template and lies beside it.
    const std::string picture = engine().resources().Exists(platform::engine::AssetKind::Picture, object.name)
                                    ? object.name
                                    : std::string();
    const std::string templateName = prototype->name();
    GameObject* buttonObject = Create(spawnButtonEntity, page.mainRoot.get());
    auto* button = buttonObject ? buttonObject->GetComponent<SpawnButtonEntity>() : nullptr;
    if (!button) continue;
    buttonObject->SetName(templateName);
    // Copied for the callback, which must not depend on the catalogue entry after building.
    CategoryType type = category.type;
    if (!button->Init(templateName, picture, *prototype, [this, type, templateName] { OnEntrySelected(type, templateName); }))
      continue;
    // A usable item shows its remaining uses and is used from its button; one the account does not own has none.
    if (type == CategoryType::UseItems) {
      auto& usable = buttonObject->AddComponent<UsableItemButton>();
      usable.quantityText = button->buttonName;
      if (!usable.Init(templateName, prototype->GetComponent<BaseUsableItem>(), picture, nullptr)) continue;
    }
    shown.emplace_back(buttonObject);
    buttonObject->SetActive(false);
  }
}

void SpawnMenu::OnEntrySelected(CategoryType type, const std::string& templateName) {
  switch (type) {
    case CategoryType::Props:
      SpawnObjectDelay(templateName);
      return;
    case CategoryType::Weapons:
      if (auto* bar = world::Provider<world::WeaponBar>(engine())) bar->AddWeapon(templateName, true);
      else engine().log().Warning("SpawnMenu: there is no weapon bar to give \"{}\" to", templateName);
      return;
    // Other types do nothing here; a usable item is handled by the UsableItemButton added to its
    // button.
    default:
      return;
  }
}

// --- showing ---------------------------------------------------------------------------------

void SpawnMenu::ActiveMainCategory(const std::string& name) {
  for (const auto& page : mainCategories)
    if (page) page->gameObject().SetActive(false);
  // Pages are found by object name, and the search stops at the first match: of two categories
  // with the same name, only the first page can be opened.
  for (const auto& page : mainCategories)
    if (page && page->gameObject().name() == name) {
      page->gameObject().SetActive(true);
      currentMainCategory = page;
      break;
    }
  if (immediatelySelectTool) {
    // Cleared before the call, because ActiveToolCategory sets it again when the page just opened
    // is not the tools page. Clearing it afterwards would lose that.
    immediatelySelectTool = false;
    ActiveToolCategory("Remove");
  }
}

void SpawnMenu::ActiveSubCategory(const std::string& name) {
  if (!currentMainCategory) return;
  // Everything on the page is hidden before the lookup, so a name without a group leaves the page
  // empty.
  for (const auto& [key, list] : currentMainCategory->contents)
    for (const auto& object : list)
      if (object) object->SetActive(false);
  if (const auto* list = currentMainCategory->FindContents(name))
    for (const auto& object : *list)
      if (object) object->SetActive(true);
}

void SpawnMenu::ActiveToolCategory(const std::string& name) {
  if (auto tool = tools::ToolFromName(name)) {
    if (ToolManager* manager = ToolManager::Instance(engine())) manager->CurrentTool.Set(*tool);
    else engine().log().Warning("SpawnMenu: there is no tool manager to take the tool \"{}\"", name);
  } else {
    // An unknown name leaves the current tool as it was, but the tool gun is still given below.
    engine().log().Warning("SpawnMenu: \"{}\" is not a tool", name);
  }
  if (auto* bar = world::Provider<world::WeaponBar>(engine())) bar->AddWeapon(kToolGun, true);
  // On another page ActiveSubCategory would find no group for the tool and blank that page, so the
  // choice is left to the next ActiveMainCategory.
  if (currentMainCategory && currentMainCategory->gameObject().name() != kToolsCategory) immediatelySelectTool = true;
  else ActiveSubCategory(name);
}

// --- spawning and tools ----------------------------------------------------------------------

void SpawnMenu::SpawnObjectDelay(const std::string& objectName) {
  float now = static_cast<float>(engine().time().time);
  // A click that comes too soon after the last accepted one is dropped, not queued. With the last
  // spawn at time t, the next is accepted from t + kSpawnDelay on.
  if (now - lastPropSpawnTime < kSpawnDelay) return;
  // Noted before the spawner is looked up, so an attempt without a session starts the wait too.
  lastPropSpawnTime = now;
  auto* spawner = world::Provider<world::Spawner>(engine());
  if (!spawner) {
    engine().log().Warning("SpawnMenu: there is no session to spawn \"{}\"", objectName);
    return;
  }
  // Without a toggle the object is spawned as not kinematic.
  spawner->SpawnObject(objectName, kinematicToggle && kinematicToggle->isOn);
}

// Returns a list holding one dictionary of setting names and values, read from the widgets at the
// time of the call, so later edits need another call. A known tool without settings gives a list
// with an empty dictionary, an unknown name an empty list.
VariantList SpawnMenu::GetToolData(const std::string& name) {
  for (const auto& [tool, fields] : toolData) {
    if (tool != name) continue;
    VariantDict data;
    for (const auto& field : fields)
      if (field) data.Set(field->Name(), field->Value());
    return VariantList{Variant(std::move(data))};
  }
  return {};
}
