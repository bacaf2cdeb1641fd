/*
 * Operates the UI from code by object path, sending pointer and keyboard input through the UI
 * system. Actions first resolve the path with Reachable, then check the widget, then send a press
 * and a release; failures are logged and kept as the error text. Click, SelectOption and
 * DragSlider name the pressed object to the system, whereas Tap, TapAt and PressAt give only a
 * screen point and let the system find what lies there. The queries resolve paths with Find alone
 * and record no error.
 */
#include "platform/ui/UIDriver.h"

#include <fmt/format.h>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/ui/Dropdown.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Selectable.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UISystem.h"

namespace platform::ui {

using core::Vector2;
using engine::GameObject;

namespace {
// The object from `from` upwards that takes presses or clicks.
GameObject* PressableFrom(GameObject* from) {
  // Starts at the object itself, so a label inside a button leads to the button. Disabled handlers
  // are passed over and the search goes on upwards.
  for (engine::Transform* t = &from->transform(); t; t = t->parent())
    for (const auto& c : t->gameObject().components())
      if ((dynamic_cast<IPointerClickHandler*>(c.get()) || dynamic_cast<IPointerDownHandler*>(c.get())) &&
          c->isActiveAndEnabled())
        return &t->gameObject();
  return nullptr;
}

bool IsUnder(const GameObject* object, const GameObject* ancestor) {
  return object && ancestor && object->transform().IsChildOf(ancestor->transform());
}
}  // namespace

UIDriver::UIDriver(engine::Engine& engine) : engine_(engine) {}

UISystem& UIDriver::system() const { return engine_.Service<UISystem>(); }

// Returns false so that a caller can report and leave in one statement.
bool UIDriver::Fail(std::string message) {
  error_ = std::move(message);
  engine_.log().Warning("UI driver: {}", error_);
  return false;
}

GameObject* UIDriver::Find(std::string_view path) const {
  if (path.empty()) return nullptr;
  const size_t slash = path.find('/');
  // For "Canvas/Menu/Play" the scene is searched for "Canvas" and "Menu/Play" is then looked up
  // below it. Without a slash, substr takes the whole path as the name.
  const std::string_view first = path.substr(0, slash);
  GameObject* root = nullptr;
  GameObject* anywhere = nullptr;
  engine_.ForEachSceneObject(true, [&](GameObject& go) {
    if (go.name() != first) return true;
    // A root object of that name wins over nested ones, wherever it comes in the walk; the first
    // nested match is only the fallback.
    if (!go.transform().parent()) {
      root = &go;
      return false;
    }
    if (!anywhere) anywhere = &go;
    return true;
  });
  if (!root) root = anywhere;
  if (!root || slash == std::string_view::npos) return root;
  engine::Transform* found = root->transform().Find(path.substr(slash + 1));
  return found ? &found->gameObject() : nullptr;
}

GameObject* UIDriver::Reachable(std::string_view path) {
  GameObject* go = Find(path);
  if (!go) {
    Fail(fmt::format("no object at \"{}\"", path));
    return nullptr;
  }
  // Checked from the plainest cause to the least obvious, so the message names the first one that
  // applies.
  if (!go->activeInHierarchy()) {
    Fail(fmt::format("\"{}\" is not shown", path));
    return nullptr;
  }
  if (!system().IsReachable(*go)) {
    Fail(fmt::format("\"{}\" cannot be reached by the pointer (no canvas, or a canvas group blocks it)", path));
    return nullptr;
  }
  return go;
}

Vector2 UIDriver::ScreenCenter(std::string_view path) const {
  GameObject* go = Find(path);
  const RectTransform* rt = go ? go->GetComponent<RectTransform>() : nullptr;
  // An unknown path or an object without a rectangle gives (0, 0), the same as a real point there.
  return rt ? rt->LocalToScreenPoint(rt->rect().center()) : Vector2();
}

bool UIDriver::Click(std::string_view path) {
  GameObject* go = Reachable(path);
  if (!go) return false;
  GameObject* target = PressableFrom(go);
  if (!target) return Fail(fmt::format("\"{}\" takes no clicks", path));
  // Tests the object that takes the press, which may be an ancestor of the one named. A target
  // without a Selectable is pressed without this test.
  if (const Selectable* s = target->GetComponent<Selectable>(); s && !s->IsInteractable())
    return Fail(fmt::format("\"{}\" is not interactable", path));
  PressAndRelease(*target, ScreenCenter(path));
  return true;
}

void UIDriver::PressAndRelease(GameObject& target, Vector2 at) {
  // Ids count downwards, giving each gesture a pointer of its own.
  const int id = nextPointer_--;
  system().PointerDownOn(target, id, at);
  system().PointerUp(id, at);
}

bool UIDriver::SelectOption(std::string_view path, int index) {
  GameObject* go = Reachable(path);
  if (!go) return false;
  Dropdown* dropdown = go->GetComponent<Dropdown>();
  if (!dropdown) return Fail(fmt::format("\"{}\" is not a drop-down", path));
  if (!dropdown->IsInteractable()) return Fail(fmt::format("\"{}\" is not interactable", path));
  if (index < 0 || index >= static_cast<int>(dropdown->options.size()))
    return Fail(fmt::format("\"{}\" has no option {}", path, index));
  // Clicks only a closed drop-down; an open list is used as it stands.
  if (!dropdown->isExpanded() && !Click(path)) return false;
  GameObject* list = dropdown->list();
  // The list is checked again after the click, since its children are what gets pressed: option i
  // is taken to be child i.
  if (!list || index >= list->transform().childCount()) return Fail(fmt::format("\"{}\" did not open", path));
  GameObject& item = list->transform().GetChild(index)->gameObject();
  const RectTransform* rt = item.GetComponent<RectTransform>();
  PressAndRelease(item, rt ? rt->LocalToScreenPoint(rt->rect().center()) : Vector2());
  // Success is read back from the drop-down, so a press that did not change the choice to this
  // option returns false.
  return dropdown->value == index;
}

bool UIDriver::SelectOption(std::string_view path, std::string_view optionText) {
  GameObject* go = Find(path);
  Dropdown* dropdown = go ? go->GetComponent<Dropdown>() : nullptr;
  if (!dropdown) return Fail(fmt::format("\"{}\" is not a drop-down", path));
  // With equal texts the first option is chosen. Reachability and interactability are left to the
  // overload by index.
  for (size_t i = 0; i < dropdown->options.size(); ++i)
    if (dropdown->options[i].text == optionText) return SelectOption(path, static_cast<int>(i));
  return Fail(fmt::format("\"{}\" has no option \"{}\"", path, optionText));
}

InputField* UIDriver::Focused(std::string_view path) {
  GameObject* go = Reachable(path);
  if (!go) return nullptr;
  InputField* field = go->GetComponent<InputField>();
  if (!field) {
    Fail(fmt::format("\"{}\" is not an input field", path));
    return nullptr;
  }
  if (!field->isFocused() && !Click(path)) return nullptr;
  // A delivered click does not prove that the field took focus, so focus is tested again.
  if (!field->isFocused()) {
    Fail(fmt::format("\"{}\" does not take the keyboard", path));
    return nullptr;
  }
  return field;
}

bool UIDriver::Type(std::string_view path, std::string_view text, bool endEdit) {
  InputField* field = Focused(path);
  if (!field) return false;
  // The text goes to the UI system rather than to the field, which is why the field has to be
  // focused first.
  system().TypeText(text);
  if (endEdit) field->DeactivateInputField();
  return true;
}

bool UIDriver::Submit(std::string_view path) {
  InputField* field = Focused(path);
  if (!field) return false;
  field->Submit();
  return true;
}

bool UIDriver::DragSlider(std::string_view path, float normalized) {
  GameObject* go = Reachable(path);
  if (!go) return false;
  Slider* slider = go->GetComponent<Slider>();
  if (!slider) return Fail(fmt::format("\"{}\" is not a slider", path));
  if (!slider->IsInteractable()) return Fail(fmt::format("\"{}\" is not interactable", path));
  // Pressing a slider already sets its value, so the drag starts where the current value lies and
  // the press alone causes no large jump. ScreenPointAt clamps the target: 1.5 ends at the same
  // point as 1. With whole numbers in 0..4, a target of 0.3 stands for 1.2 and settles on 1.
  const Vector2 from = slider->ScreenPointAt(slider->normalizedValue());
  const Vector2 to = slider->ScreenPointAt(normalized);
  const int id = nextPointer_--;
  system().PointerDownOn(*go, id, from);
  system().PointerMove(id, to);
  system().PointerUp(id, to);
  return true;
}

// Reports that the tap was sent, not that anything was hit.
bool UIDriver::Tap(Vector2 screenPoint) {
  const int id = nextPointer_--;
  system().PointerDown(id, screenPoint);
  system().PointerUp(id, screenPoint);
  return true;
}

bool UIDriver::TapAt(std::string_view path) {
  GameObject* go = Reachable(path);
  if (!go) return false;
  const Vector2 at = ScreenCenter(path);
  GameObject* hit = system().Raycast(at);
  // The hit may be a descendant, such as a button's label; an unrelated object over the centre
  // makes the tap fail instead of landing on it.
  if (!IsUnder(hit, go))
    return Fail(fmt::format("\"{}\" is covered at its centre by \"{}\"", path, hit ? hit->name() : "nothing"));
  return Tap(at);
}

int UIDriver::PressAt(std::string_view path) {
  GameObject* go = Reachable(path);
  if (!go) return UISystem::kNoPointer;
  const Vector2 at = ScreenCenter(path);
  GameObject* hit = system().Raycast(at);
  if (!IsUnder(hit, go)) {
    Fail(fmt::format("\"{}\" is covered at its centre by \"{}\"", path, hit ? hit->name() : "nothing"));
    return UISystem::kNoPointer;
  }
  // The pointer stays down after this returns. The caller keeps the id for MovePointer and must
  // end the gesture with ReleasePointer.
  const int id = nextPointer_--;
  system().PointerDown(id, at);
  return id;
}

void UIDriver::MovePointer(int pointerId, Vector2 screenDelta) {
  Vector2 at;
  // The delta is added to the pointer's last position, so successive moves accumulate. An id the
  // system has no position for is ignored.
  if (system().PointerPosition(pointerId, at)) system().PointerMove(pointerId, at + screenDelta);
}

void UIDriver::ReleasePointer(int pointerId) {
  Vector2 at;
  if (system().PointerPosition(pointerId, at)) system().PointerUp(pointerId, at);
}

std::string UIDriver::ReadText(std::string_view path) const {
  GameObject* go = Find(path);
  if (!go) return {};
  // Input fields and drop-downs answer with their own value before the search for a Text below
  // them, which could find some other label.
  if (const InputField* field = go->GetComponent<InputField>()) return field->text;
  if (const Dropdown* dropdown = go->GetComponent<Dropdown>()) return dropdown->selectedText();
  if (const Text* text = go->GetComponentInChildren<Text>(true)) return text->plainText();
  return {};
}

bool UIDriver::IsInteractable(std::string_view path) const {
  GameObject* go = Find(path);
  if (!go || !system().IsReachable(*go)) return false;
  // Looks upwards, so a label inside a button answers for the button; an object with no Selectable
  // counts as not interactable.
  const Selectable* s = go->GetComponentInParent<Selectable>();
  return s && s->IsInteractable();
}

std::vector<std::string> UIDriver::ChildNames(std::string_view path) const {
  std::vector<std::string> names;
  if (GameObject* go = Find(path))
    for (engine::Transform* child : go->transform().children())
      if (child->gameObject().activeInHierarchy()) names.push_back(child->gameObject().name());
  return names;
}

bool UIDriver::IsShown(std::string_view path) const {
  GameObject* go = Find(path);
  return go && go->activeInHierarchy();
}

}  // namespace platform::ui
