// ToolGun: the tool gun in the local player's hand (the first-person weapon
// "ToolBaton", which only the controlling client makes). On "Fire1", unless
// the spawn menu is open or the press is on the interface, it casts a ray from
// the player's world camera and performs the current tool's action: places a
// device where the ray hits (up along the surface normal), removes or sets
// the properties of the aimed prop, or takes one end of a wire.
//
// While in hand it shows its info panel (the template "UI/ToolBatonInfo"):
// the tool line (" Mode: <tool> "), the aimed prop's information text, and,
// with the Wire tool, the two wire indicators (green when idle, red for a
// picked end).
//
// Contents: fields | operations | hooks
#pragma once

#include <string>

#include "platform/core/Math.h"
#include "platform/engine/GameObject.h"
#include "platform/physics/PhysicsTypes.h"
#include "platform/engine/Object.h"
#include "platform/engine/Transform.h"
#include "platform/scene/ParticleSystem.h"
#include "platform/scene/SceneTypes.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "player/PlayerBehaviour.h"
#include "tools/Tool.h"

class LocalWeapon;
class WireComponent;
class Prop;

class ToolGun : public PlayerBehaviour {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // --- fields ----------------------------------------------------------------------
  platform::scene::CullingMask layerMask;
  float distance = 5;
  Ref<platform::ui::Text> weldNameText;
  Ref<platform::scene::ParticleSystem> electric;
  platform::core::Color green{0.2f, 0.85f, 0.3f, 1};
  platform::core::Color red{0.9f, 0.2f, 0.15f, 1};
  Ref<LocalWeapon> localWeapon;
  Ref<WireComponent> lastWire;
  // The info panel's template, and its parts once made.
  platform::engine::AssetRef<platform::engine::GameObject> infoPanelTemplate;
  Ref<platform::engine::GameObject> infoPanel;
  // The tool line (shown in both when both are set) and the aimed prop's text.
  Ref<platform::ui::Text> toolBatonInfoMain, toolBatonInfoText, propInfoText;
  Ref<platform::ui::Image> toolBatonWireColor1, toolBatonWireColor2;

  // --- operations ------------------------------------------------------------------
  void UseTool(::Tool tool);
  // The rotation that turns `hit`'s up direction onto `normal`, after `hit`'s own.
  static Quaternion RightNormalRotation(const platform::engine::Transform& hit, Vector3 normal);
  void ResetColor();
  void UpdateInfoPanel(::Tool tool);
  void ActiveColors(bool active);
  // " Mode: <tool> " in the player's language.
  std::string ModeLine(::Tool tool);
  // The prop under the crosshair within reach, or null.
  Prop* AimedProp();

  // --- hooks -------------------------------------------------------------------------
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void WireStep(WireComponent* wire);
  void FireEffect();
  void ResetColorLater();
  void MakeInfoPanel();
  void OnToolChanged();
  // The nearest hit of the tool ray; false when there is none.
  bool Aim(platform::physics::RaycastHit& hit);

  double resetColorAt_ = -1;
  bool listening_ = false;
};
