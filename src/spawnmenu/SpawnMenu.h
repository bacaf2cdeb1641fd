// SpawnMenu: the in-game spawn menu, built from the spawn catalogue when it
// starts: a row of category tabs and, per category, a page with the list of
// its sub-categories (or tools) and, for the chosen one, its spawn buttons or
// the tool's description and setting fields.
//
// A props button spawns its template in front of the player through the
// session (world::Spawner), at most once per kSpawnDelay; a weapons button
// gives the weapon to the weapon bar (world::WeaponBar); a tool entry makes it
// the tool gun's current tool (ToolManager), takes the tool gun in hand and
// shows its settings. The settings typed in are the instantiation data of the
// devices the tool places (GetToolData): the menu is the engine's
// tools::ToolData, through which the tool gun asks for them.
//
// Names on tabs, entries and descriptions are localisation keys; button names
// are the template names as they are. The tool category must be named
// "Tools" and each tool's entry name a Tool name.
//
// Contents: fields | building | showing | spawning and tools | hooks
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/core/Variant.h"
#include "platform/engine/Object.h"
#include "platform/engine/Reflect.h"
#include "spawnmenu/SpawnMenuDatabase.h"
#include "spawnmenu/SpawnMenuEntities.h"
#include "tools/FieldDrawerSettings.h"
#include "tools/SettingEditors.h"
#include "tools/ToolData.h"

namespace platform::ui {
class Toggle;
}

class SpawnMenu : public ComponentSingleton<SpawnMenu>, public tools::ToolData {
 public:
  using TemplateRef = platform::engine::AssetRef<platform::engine::GameObject>;

  // --- fields ----------------------------------------------------------------------------
  platform::engine::Ref<platform::engine::Transform> menuRoot;  // the category pages
  platform::engine::Ref<platform::engine::Transform> upRoot;    // the category tabs
  // Props spawn frozen (kinematic) while it is on.
  platform::engine::Ref<platform::ui::Toggle> kinematicToggle;
  platform::engine::AssetRef<SpawnMenuDatabase> spawnMenuDatabase;
  TemplateRef spawnButtonEntity;
  TemplateRef subListEntity;
  TemplateRef upCategoryEntity;
  TemplateRef spawnCategoryEntity;
  platform::engine::AssetRef<FieldDrawerSettings> fieldDrawerSettings;
  TemplateRef toolCategoryEntity;
  TemplateRef toolDescription;
  std::vector<platform::engine::Ref<MainCategoryEntity>> mainCategories;
  platform::engine::Ref<MainCategoryEntity> currentMainCategory;
  // Tool name -> its setting editors, in the catalogue's order.
  std::vector<std::pair<std::string, std::vector<platform::engine::Ref<InspectorField>>>> toolData;
  float lastPropSpawnTime = 0;  // s of game time
  bool immediatelySelectTool = false;

  // Seconds of game time between two spawns from the menu.
  static constexpr float kSpawnDelay = 0.3f;

  // --- building --------------------------------------------------------------------------
  void LoadObjectsList();

  // --- showing ---------------------------------------------------------------------------
  void ActiveMainCategory(const std::string& name);
  void ActiveSubCategory(const std::string& name);
  void ActiveToolCategory(const std::string& name) override;

  // --- spawning and tools ----------------------------------------------------------------
  // Spawns the template in front of the player unless the last spawn was less
  // than kSpawnDelay ago.
  void SpawnObjectDelay(const std::string& objectName);
  platform::core::VariantList GetToolData(const std::string& name) override;

  // --- hooks -----------------------------------------------------------------------------
  void Awake() override;
  void Start() override;

 private:
  void BuildToolEntry(MainCategoryEntity& page, const MainCategory& category, const SubToolCategory& tool);
  void BuildSubCategory(MainCategoryEntity& page, const MainCategory& category, const SubSpawnCategory& sub);
  platform::engine::GameObject* Create(const TemplateRef& templateRef, platform::engine::Transform* parent);
  void OnEntrySelected(CategoryType type, const std::string& templateName);
};
