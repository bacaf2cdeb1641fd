/*
 * Fills the pieces of the spawn menu and passes their clicks on. Awake ties the Button to the
 * virtual OnClick, the clickable pieces answer it by raising their own event, and Init adds the
 * menu's handler to that event. Init adds and does not replace, so a second call would make one
 * click run both handlers. A spawn button may destroy itself during Init, so its caller has to
 * look at the result.
 */
#include "spawnmenu/SpawnMenuEntities.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "ui/LocalizationText.h"
#include "world/StoreProp.h"

using platform::engine::GameObject;
using platform::engine::Ref;

SANDBOX_COMPONENT(MenuClickable) {}

SANDBOX_COMPONENT_BASE(UpCategoryEntity, MenuClickable) {
  t.Field("image", &UpCategoryEntity::image);
  t.Field("nameText", &UpCategoryEntity::nameText);
}

SANDBOX_COMPONENT(MainCategoryEntity) {
  t.Field("mainRoot", &MainCategoryEntity::mainRoot);
  t.Field("subRoot", &MainCategoryEntity::subRoot);
}

SANDBOX_COMPONENT_BASE(SubListEntity, MenuClickable) {
  t.Field("nameText", &SubListEntity::nameText);
  t.Field("icon", &SubListEntity::icon);
}

SANDBOX_COMPONENT_BASE(SpawnButtonEntity, MenuClickable) {
  t.Field("image", &SpawnButtonEntity::image);
  t.Field("buttonName", &SpawnButtonEntity::buttonName);
}

namespace {
void ShowPicture(platform::ui::Image* image, const std::string& picture) {
  // With an empty name the image keeps the sprite it already has.
  if (image && !picture.empty()) image->SetSprite(picture);
}
}  // namespace

void MenuClickable::Awake() {
  // An object without a Button gets no click handler. The handler holds a bare `this`, relying on
  // the button and this component sharing one object.
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add([this] { OnClick(); });
}

// --- UpCategoryEntity ------------------------------------------------------------------------

UpCategoryEntity::UpCategoryEntity() { OnSelect.Add([] {}); }

void UpCategoryEntity::Init(const std::string& name, const std::string& icon, std::function<void()> onSelect) {
  if (nameText) nameText->SetText(name);
  ShowPicture(image.get(), icon);
  OnSelect.Add(std::move(onSelect));
}

// --- MainCategoryEntity ----------------------------------------------------------------------

std::vector<Ref<GameObject>>& MainCategoryEntity::Contents(const std::string& name) {
  // A linear search over a vector keeps the menu order. Adding a new name can move the stored
  // lists, so a reference from an earlier call must not be kept across it.
  for (auto& [key, list] : contents)
    if (key == name) return list;
  return contents.emplace_back(name, std::vector<Ref<GameObject>>{}).second;
}

// Adds nothing: null means an unknown name, as distinct from a known one with an empty list.
const std::vector<Ref<GameObject>>* MainCategoryEntity::FindContents(const std::string& name) const {
  for (const auto& [key, list] : contents)
    if (key == name) return &list;
  return nullptr;
}

// --- SubListEntity ---------------------------------------------------------------------------

SubListEntity::SubListEntity() { Action.Add([] {}); }

void SubListEntity::Init(const std::string& name, std::function<void()> onClick, const std::string& sprite) {
  // The object gets the raw key and the text gets its translation, so finding the entry by object
  // name does not depend on the language.
  gameObject().SetName(name);
  if (nameText) nameText->SetText(LocalizationText::GetText(engine(), name));
  if (icon) {
    ShowPicture(icon.get(), sprite);
    // Switched both ways, so an entry without a picture shows no leftover icon.
    icon->gameObject().SetActive(!sprite.empty());
  }
  Action.Add(std::move(onClick));
}

// --- SpawnButtonEntity -----------------------------------------------------------------------

SpawnButtonEntity::SpawnButtonEntity() { OnSelect.Add([] {}); }

bool SpawnButtonEntity::Init(const std::string& name, const std::string& icon, const GameObject& prototype,
                             std::function<void()> onSelect) {
  // Checked first, so a refused button gets neither text nor listener.
  if (!CheckShopItem(prototype)) return false;
  if (buttonName) buttonName->SetText(name);
  templateName = name;
  ShowPicture(image.get(), icon);
  OnSelect.Add(std::move(onSelect));
  return true;
}

bool SpawnButtonEntity::CheckShopItem(const GameObject& prototype) {
  auto* store = prototype.GetComponent<StoreProp>();
  // A template without StoreProp is not a shop item and passes.
  if (!store || store->IsInInvetory()) return true;
  engine().Destroy(&gameObject());
  return false;
}
