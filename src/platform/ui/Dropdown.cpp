/*
 * Keeps a chosen index into the options, mirrors it in the caption and builds the open list anew
 * at each Show. Every row carries a handler that reports its index to OnSelectItem, which sets the
 * value and then hides the list. The list_ reference guards against opening twice, and the UI
 * system is told of both opening and closing.
 */
#include "platform/ui/Dropdown.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"

namespace platform::ui {

SANDBOX_RECORD(DropdownOption) {
  t.Field("text", &DropdownOption::text);
  t.Field("image", &DropdownOption::image);
}

SANDBOX_COMPONENT_BASE(Dropdown, Selectable) {
  t.Field("options", &Dropdown::options);
  t.Field("value", &Dropdown::value).NonNegative();
  t.Field("captionText", &Dropdown::captionText);
  t.Field("captionImage", &Dropdown::captionImage);
  t.Field("itemHeight", &Dropdown::itemHeight).NonNegative();
}

namespace {
// One item of an open list: pressing it chooses its option.
class DropdownItem : public engine::Component, public IPointerClickHandler {
 public:
  engine::Ref<Dropdown> owner;
  int index = 0;
  void OnPointerClick(PointerEventData&) override {
    if (Dropdown* d = owner.get()) d->OnSelectItem(index);
  }
};

constexpr int kListSortingOrder = 30000;
}  // namespace

void Dropdown::Awake() {
  Selectable::Awake();
  // Brings a value from the template into range and fills the caption without raising
  // onValueChanged.
  Set(value, false);
}

void Dropdown::Set(int index, bool notify) {
  // Held at 0 so that the clamp has a valid range with no options. With three options, index 7
  // becomes 2.
  int last = std::max(0, static_cast<int>(options.size()) - 1);
  index = std::clamp(index, 0, last);
  // Choosing the same index raises no event, but the caption is still refreshed as the option's
  // text may have changed.
  if (index == value) {
    RefreshShownValue();
    return;
  }
  value = index;
  // The caption is updated first, so listeners already see the new choice.
  RefreshShownValue();
  if (notify) onValueChanged.Invoke(value);
}

void Dropdown::SetValue(int index) { Set(index, true); }
void Dropdown::SetValueWithoutNotify(int index) { Set(index, false); }

void Dropdown::ClearOptions() {
  options.clear();
  // Resets the choice without raising onValueChanged.
  value = 0;
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& texts) {
  for (const std::string& t : texts) options.push_back({t, ""});
  // The chosen index stays, but the caption may change: the first options added to an empty list
  // make index 0 show a text.
  RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<DropdownOption>& more) {
  options.insert(options.end(), more.begin(), more.end());
  RefreshShownValue();
}

std::string Dropdown::selectedText() const {
  if (options.empty()) return {};
  // Clamped again here because options can shrink without the value passing through Set.
  return options[std::clamp(value, 0, static_cast<int>(options.size()) - 1)].text;
}

void Dropdown::RefreshShownValue() {
  if (Text* caption = captionText.get()) caption->text = selectedText();
  if (Image* image = captionImage.get()) {
    const std::string picture = options.empty() ? std::string() : options[std::clamp(value, 0, static_cast<int>(options.size()) - 1)].image;
    image->sprite = picture;
    // An option without a picture hides the image instead of drawing it blank.
    image->SetEnabled(!picture.empty());
  }
}

void Dropdown::Show() {
  RectTransform* own = GetComponent<RectTransform>();
  if (list_ || !own || !IsInteractable()) return;
  // An item height of 0 makes the rows as tall as the drop-down itself.
  const float height = itemHeight > 0 ? itemHeight : own->rect().height;
  const int fontSize = captionText ? captionText->fontSize : 14;

  engine::GameObject& list = CreateUIObject(engine(), "Dropdown List", *own);
  RectTransform* listRect = list.GetComponent<RectTransform>();
  // Anchored along the bottom edge with the pivot on top, so the list hangs below at the same
  // width. Three rows of 30 make it 90 tall.
  listRect->anchorMin = {0, 0};
  listRect->anchorMax = {1, 0};
  listRect->pivot = {0.5f, 1};
  listRect->sizeDelta = {0, height * static_cast<float>(options.size())};
  // Its own layer above everything else on the screen.
  Canvas& layer = list.AddComponent<Canvas>();
  // As a nested canvas it would otherwise be drawn within its parent's layer.
  layer.overrideSorting = true;
  layer.sortingOrder = kListSortingOrder;
  list.AddComponent<Image>().color = core::Color::white();

  for (size_t i = 0; i < options.size(); ++i) {
    engine::GameObject& item = CreateUIObject(engine(), "Item " + std::to_string(i) + ": " + options[i].text, *listRect);
    RectTransform* itemRect = item.GetComponent<RectTransform>();
    itemRect->anchorMin = {0, 1};
    itemRect->anchorMax = {1, 1};
    itemRect->pivot = {0.5f, 1};
    itemRect->sizeDelta = {0, height};
    // Rows stack downwards from the top edge: at height 30, row 2 sits at -60.
    itemRect->anchoredPosition = {0, -height * static_cast<float>(i)};
    item.AddComponent<Image>().color = static_cast<int>(i) == value ? core::Color(0.85f, 0.85f, 0.85f, 1)
                                                                   : core::Color::white();
    auto& handler = item.AddComponent<DropdownItem>();
    handler.owner = this;
    handler.index = static_cast<int>(i);

    engine::GameObject& label = CreateUIObject(engine(), "Item Label", *itemRect);
    label.GetComponent<RectTransform>()->Stretch(10, 0, 10, 0);
    Text& text = label.AddComponent<Text>();
    text.text = options[i].text;
    text.fontSize = fontSize;
    text.alignment = TextAnchor::MiddleLeft;
    text.color = {0.2f, 0.2f, 0.2f, 1};
    // The label covers the row, so it must not take the pointer hit meant for the row's handler.
    text.raycastTarget = false;
    text.supportRichText = false;
  }
  list_ = &list;
  engine().Service<UISystem>().SetOpenPopup(this);
}

void Dropdown::Hide() {
  engine::GameObject* list = list_.get();
  if (!list) return;
  // Cleared before the calls below, so a Hide reached again through them returns at once.
  list_.Reset();
  list->SetActive(false);
  // Closed while the drop-down itself goes: the list goes with it.
  if (!gameObject().isDestroying()) engine().Destroy(list);
  if (auto* system = engine().FindService<UISystem>()) system->PopupClosed(this);
}

void Dropdown::OnSelectItem(int index) {
  // Listeners run while the list is still open; picking the current option raises no event but
  // closes it all the same.
  SetValue(index);
  Hide();
}

void Dropdown::OnDisable() {
  Selectable::OnDisable();
  // An open list must not outlast a disabled drop-down.
  Hide();
}

void Dropdown::OnPointerClick(PointerEventData&) {
  if (!IsInteractable()) return;
  if (isExpanded()) Hide();
  else Show();
}

}  // namespace platform::ui
