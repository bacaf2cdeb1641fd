/*
 * Fills one chooser entry and passes its button's clicks on through OnSelect to the handler given
 * in Setup.
 */
#include "lobby/MapEntity.h"

#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"

SANDBOX_COMPONENT(MapEntity) {
  t.Field("text", &MapEntity::text);
  t.Field("iconImage", &MapEntity::iconImage);
  t.Field("image", &MapEntity::image);
  t.Field("highlightColor", &MapEntity::highlightColor);
}

MapEntity::MapEntity() { OnSelect.Add([] {}); }

void MapEntity::Awake() {
  // The background's own colour is kept before any highlight, because SetHighlight(false) restores
  // it from here.
  if (image) defaultColor = image->color;
  if (auto* button = GetComponent<platform::ui::Button>()) button->onClick.Add(this, &MapEntity::OnClick);
}

void MapEntity::Setup(const std::string& name, const std::string& icon, std::function<void()> onSelect) {
  gameObject().SetName(name);
  if (text) text->SetText(name);
  // With an empty icon name the picture from the template stays.
  if (iconImage && !icon.empty()) iconImage->SetSprite(icon);
  OnSelect.Add(std::move(onSelect));
}

void MapEntity::OnClick() { OnSelect.Invoke(); }

void MapEntity::SetHighlight(bool active) {
  if (image) image->color = active ? highlightColor : defaultColor;
}
