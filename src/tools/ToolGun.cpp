/*
 * Carries out the current tool when the player fires. Update turns a Fire1 press into UseTool,
 * which casts a ray from the player's camera and then wires, removes, edits or places something at
 * the hit. Wiring takes two shots: lastWire holds the first end between them, and the two wire
 * images on the info panel show the progress until a timer turns them green. The panel's mode line
 * follows ToolManager's CurrentTool through a listener added in OnEnable and removed in OnDestroy.
 */
#include "tools/ToolGun.h"

#include "foundation/GameExtensions.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/SceneFields.h"
#include "platform/ui/UISystem.h"
#include "player/PlayerManager.h"
#include "tools/ToolData.h"
#include "tools/ToolManager.h"
#include "ui/LocalizationText.h"
#include "ui/UIController.h"
#include "weapons/LocalWeapon.h"
#include "weapons/PlayerWeaponManager.h"
#include "wires/WireComponent.h"
#include "world/Prop.h"
#include "world/Providers.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::GameObject;
using platform::engine::Transform;
using platform::physics::RaycastHit;

SANDBOX_COMPONENT(ToolGun) {
  t.Field("layerMask", &ToolGun::layerMask);
  t.Field("distance", &ToolGun::distance).Positive();
  t.Field("weldNameText", &ToolGun::weldNameText);
  t.Field("electric", &ToolGun::electric);
  t.Field("green", &ToolGun::green);
  t.Field("red", &ToolGun::red);
  t.Field("infoPanelTemplate", &ToolGun::infoPanelTemplate);
}

namespace {
constexpr double kResetColorDelay = 0.2;
}

// --- operations --------------------------------------------------------------------------------

ToolGun::Quaternion ToolGun::RightNormalRotation(const Transform& hit, Vector3 normal) {
  // Turns the target's up axis onto the surface normal and applies that turn to the target's own
  // rotation. On the top of an upright box the turn is identity and the device takes the box's
  // rotation; on a side with normal (1, 0, 0) the device's up points along (1, 0, 0).
  return Quaternion::FromToRotation(hit.up(), normal) * hit.rotation();
}

bool ToolGun::Aim(RaycastHit& hit) {
  ::PlayerManager* player = PlayerManager();
  Transform* camera = player ? player->worldCamera.get() : nullptr;
  if (!camera) return false;
  // The player's own body is never the target.
  return PlayerWeaponManager::NearestHitIgnoring(engine(), camera->position(), camera->forward(), distance, layerMask,
                                                 &player->transform().root(), hit);
}

Prop* ToolGun::AimedProp() {
  RaycastHit hit;
  if (!Aim(hit) || !hit.transform) return nullptr;
  return hit.transform->gameObject().GetComponent<Prop>();
}

void ToolGun::UseTool(::Tool tool) {
  ToolManager* manager = ToolManager::Instance(engine());
  RaycastHit hit;
  if (!manager || !Aim(hit) || !hit.transform) return;
  Transform& target = *hit.transform;
  // Handled before the Prop branch, so a wire shot cannot remove, edit or place anything. The
  // component may be null, which WireStep accepts.
  if (tool == ::Tool::Wire) {
    WireStep(target.gameObject().GetComponent<WireComponent>());
    return;
  }
  if (Prop* prop = target.gameObject().GetComponent<Prop>()) {
    if (tool == ::Tool::Remove) {
      manager->Remove(prop->ViewId());
      FireEffect();
      return;
    }
    if (tool == ::Tool::Properties) {
      // A refused prop ends the shot without an effect; the notice appears only in private mode.
      if (!prop->CanSetProperties()) {
        if (GameExtensions::IsPrivateMode(engine()))
          if (auto* notices = world::Provider<world::Notices>(engine())) notices->PostIsPrivateMessage();
        return;
      }
      auto* settings = world::Provider<tools::ToolData>(engine());
      // Without a provider, or when the list is empty or its first entry is no dictionary, the
      // shot ends with the prop unchanged.
      auto data = settings ? settings->GetToolData("Properties") : platform::core::VariantList{};
      const VariantDict* dict = data.empty() ? nullptr : data[0].TryGet<VariantDict>();
      if (!dict) return;
      prop->OnPropertiesDataChange(*dict, !prop->IsMine());
      FireEffect();
      return;
    }
  }
  // Remove and Properties also get here when the target has no Prop. The effect plays only if
  // Place reports success.
  if (manager->Place(tool, hit.point, RightNormalRotation(target, hit.normal))) FireEffect();
}

void ToolGun::WireStep(WireComponent* wire) {
  ToolManager* manager = ToolManager::Instance(engine());
  // In private mode, hitting a wire owned by someone else cancels the pairing: the remembered
  // first end is dropped and the images go green after the delay. The effect still plays, though
  // nothing is connected.
  if (wire && GameExtensions::IsPrivateMode(engine()) && !wire->IsMine()) {
    lastWire.Reset();
    ResetColorLater();
    FireEffect();
    if (auto* notices = world::Provider<world::Notices>(engine())) notices->PostIsPrivateMessage();
    return;
  }
  // First shot: an end that can connect is remembered and the first image turns red. The early
  // return keeps the same shot from also counting as the second.
  if (!lastWire && wire) {
    if (!wire->canConnect) return;
    lastWire.Reset(wire);
    FireEffect();
    if (toolBatonWireColor1) toolBatonWireColor1->color = red;
    return;
  }
  WireComponent* first = lastWire.get();
  // Second shot. The tests run left to right, so TryAttach is asked only after TryConnect has
  // succeeded, and an end cannot be joined to itself. When a test fails, lastWire is kept and the
  // next shot tries again from the same first end.
  if (wire && first && wire != first && first->TryConnect(*wire) && wire->TryAttach(*first)) {
    if (manager) manager->ConnectWire(*first, *wire);
    lastWire.Reset();
    FireEffect();
    if (toolBatonWireColor2) toolBatonWireColor2->color = red;
    ResetColorLater();
  }
}

void ToolGun::FireEffect() {
  if (::PlayerManager* player = PlayerManager())
    if (auto* weapons = player->GetComponent<PlayerWeaponManager>()) weapons->SyncFire();
  if (LocalWeapon* weapon = localWeapon.get()) weapon->Fire();
  if (auto* sparks = electric.get()) sparks->Play();
}

void ToolGun::ResetColorLater() { resetColorAt_ = engine().time().time + kResetColorDelay; }

void ToolGun::ResetColor() {
  // A negative time means no reset is pending, which is what Update tests for.
  resetColorAt_ = -1;
  if (toolBatonWireColor1) toolBatonWireColor1->color = green;
  if (toolBatonWireColor2) toolBatonWireColor2->color = green;
}

std::string ToolGun::ModeLine(::Tool tool) {
  return " " + LocalizationText::GetText(engine(), "Mode") + ": " +
         LocalizationText::GetText(engine(), std::string(tools::ToolName(tool))) + " ";
}

void ToolGun::UpdateInfoPanel(::Tool tool) {
  std::string line = ModeLine(tool);
  if (toolBatonInfoMain) toolBatonInfoMain->SetText(line);
  if (toolBatonInfoText) toolBatonInfoText->SetText(line);
  if (weldNameText) weldNameText->SetText(line);
  ActiveColors(tool == ::Tool::Wire);
}

void ToolGun::ActiveColors(bool active) {
  if (toolBatonWireColor1) toolBatonWireColor1->gameObject().SetActive(active);
  if (toolBatonWireColor2) toolBatonWireColor2->gameObject().SetActive(active);
}

void ToolGun::OnToolChanged() {
  if (ToolManager* manager = ToolManager::Instance(engine())) UpdateInfoPanel(manager->CurrentTool.Get());
}

void ToolGun::MakeInfoPanel() {
  // OnEnable calls this every time, but an existing panel is reused; OnDisable merely hides it.
  if (infoPanel || infoPanelTemplate.empty()) return;
  GameObject* panel = engine().Instantiate(infoPanelTemplate.name, Vector3::zero(), Quaternion::identity());
  if (!panel) {
    engine().log().Warning("ToolGun: the info panel \"{}\" did not load", infoPanelTemplate.name);
    return;
  }
  infoPanel.Reset(panel);
  // A missing child or component yields null, so the reference stays empty and the code that
  // writes to it skips that part.
  auto text = [&](const char* path) {
    Transform* child = panel->transform().Find(path);
    return child ? child->gameObject().GetComponent<platform::ui::Text>() : nullptr;
  };
  auto image = [&](const char* path) {
    Transform* child = panel->transform().Find(path);
    return child ? child->gameObject().GetComponent<platform::ui::Image>() : nullptr;
  };
  toolBatonInfoMain.Reset(text("Mode/Label"));
  propInfoText.Reset(text("Info"));
  toolBatonWireColor1.Reset(image("Mode/Wire1"));
  toolBatonWireColor2.Reset(image("Mode/Wire2"));
}

// --- hooks -------------------------------------------------------------------------------------

void ToolGun::Awake() {
  localWeapon.Reset(GetComponent<LocalWeapon>());
}

void ToolGun::OnEnable() {
  PlayerBehaviour::OnEnable();
  MakeInfoPanel();
  if (infoPanel) infoPanel->SetActive(true);
  // The listener stays on while the gun is disabled, so listening_ prevents a second one at the
  // next enable. If there was no manager yet, the next enable tries again.
  if (ToolManager* manager = ToolManager::Instance(engine()); manager && !listening_) {
    manager->CurrentTool.AddChangeListener(this, &ToolGun::OnToolChanged);
    listening_ = true;
  }
  // Called directly to show the tool already selected, since the listener hears only of later
  // changes.
  OnToolChanged();
  ResetColor();
}

void ToolGun::OnDisable() {
  PlayerBehaviour::OnDisable();
  if (infoPanel) infoPanel->SetActive(false);
}

void ToolGun::Update() {
  // Comes before the early returns below, so a pending reset happens whether or not the player
  // fires.
  if (resetColorAt_ >= 0 && engine().time().time >= resetColorAt_) ResetColor();
  ToolManager* manager = ToolManager::Instance(engine());
  if (!manager) return;
  if (propInfoText) {
    Prop* aimed = AimedProp();
    // Empty text clears the previous prop's information once the aim leaves it.
    propInfoText->SetText(aimed ? aimed->GetInfo() : std::string());
  }
  auto& input = engine().input();
  if (!input.GetButtonDown("Fire1")) return;
  UIController* ui = UIController::Instance(engine());
  if (ui && ui->SpawnMenuIsOpen) return;
  // A press on the interface (the weapon bar, a touch control) is a click, not a use.
  auto* widgets = engine().FindService<platform::ui::UISystem>();
  // The pointer test is skipped when the mouse is treated as touch.
  if (widgets && !input.mouseAsTouch() && widgets->IsPointerOverUI(platform::ui::UISystem::kMousePointer)) return;
  UseTool(manager->CurrentTool.Get());
}

void ToolGun::OnDestroy() {
  // The manager is looked up again because it may already be gone by now.
  if (listening_)
    if (ToolManager* manager = ToolManager::Instance(engine()))
      manager->CurrentTool.RemoveChangeListener(this, &ToolGun::OnToolChanged);
  if (infoPanel) engine().Destroy(infoPanel.get());
}
