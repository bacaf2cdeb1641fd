// The pieces the spawn menu builds from its templates: a category tab, a
// category page, an entry of a page's sub-category (or tool) list, and a
// spawn button. Each click raises the piece's listeners; the templates carry
// a Button on the piece's object whose click calls OnClick.
//
// Contents: UpCategoryEntity | MainCategoryEntity | SubListEntity | SpawnButtonEntity
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Event.h"
#include "platform/engine/Component.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"

namespace platform::ui {
class Image;
class Text;
}  // namespace platform::ui

// The click of the Button on the same object calls OnClick.
class MenuClickable : public platform::engine::Component {
 public:
  void Awake() override;
  virtual void OnClick() = 0;
};

// --- UpCategoryEntity ------------------------------------------------------------------------

class UpCategoryEntity : public MenuClickable {
 public:
  platform::engine::Ref<platform::ui::Image> image;
  platform::engine::Ref<platform::ui::Text> nameText;
  platform::core::Event<> OnSelect;

  UpCategoryEntity();
  // `icon`: a picture name, empty for none.
  void Init(const std::string& name, const std::string& icon, std::function<void()> onSelect);
  void OnClick() override { OnSelect.Invoke(); }
};

// --- MainCategoryEntity ----------------------------------------------------------------------

// A category page: the sub-category list in subRoot, buttons, descriptions and
// setting fields in mainRoot. The page object carries the category's name.
class MainCategoryEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::engine::Transform> mainRoot;
  platform::engine::Ref<platform::engine::Transform> subRoot;
  // Sub-category or tool name -> the objects shown for it, in menu order.
  std::vector<std::pair<std::string, std::vector<platform::engine::Ref<platform::engine::GameObject>>>> contents;

  // The list under `name`, made empty when absent.
  std::vector<platform::engine::Ref<platform::engine::GameObject>>& Contents(const std::string& name);
  // The list under `name`, or null.
  const std::vector<platform::engine::Ref<platform::engine::GameObject>>* FindContents(const std::string& name) const;
};

// --- SubListEntity ---------------------------------------------------------------------------

class SubListEntity : public MenuClickable {
 public:
  platform::engine::Ref<platform::ui::Text> nameText;
  platform::engine::Ref<platform::ui::Image> icon;
  platform::core::Event<> Action;

  SubListEntity();
  // The object takes the entry's name; the text shows the localised name.
  void Init(const std::string& name, std::function<void()> onClick, const std::string& sprite);
  void OnClick() override { Action.Invoke(); }
};

// --- SpawnButtonEntity -----------------------------------------------------------------------

class SpawnButtonEntity : public MenuClickable {
 public:
  platform::engine::Ref<platform::ui::Image> image;
  platform::engine::Ref<platform::ui::Text> buttonName;
  std::string templateName;
  platform::core::Event<> OnSelect;

  SpawnButtonEntity();
  // False when the button destroyed itself: the template is a store prop the
  // player does not own.
  bool Init(const std::string& name, const std::string& icon, const platform::engine::GameObject& prototype,
            std::function<void()> onSelect);
  // False (and the button is destroyed) for a store prop the inventory does not hold.
  bool CheckShopItem(const platform::engine::GameObject& prototype);
  void OnClick() override { OnSelect.Invoke(); }
};
