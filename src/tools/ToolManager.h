// ToolManager: the scene's tool gun side that is not the gun itself, on the
// same object as the session manager. It holds the current tool (the spawn
// menu's tool entries and the quick-remove button set it), turns tool actions
// into spawn and remove requests of the session (world::Spawner, which keeps
// the prop limit, ownership and the room's rule), connects wires, and shows
// the wiring overlay (a marker on every wire component and a line per wire)
// and the devices' range markers while the tool gun is in hand.
//
// The wire components sit below the tools and cannot call up; the overlay
// therefore rebuilds itself when the set of wire components or their wires
// changed since it was built (checked each frame while it is shown), and
// UpdateVisualComponents() rebuilds it on demand.
//
// Contents: fields | actions | wires | overlay | hooks
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/ObjectPool.h"
#include "foundation/Singletons.h"
#include "foundation/Value.h"
#include "platform/core/Math.h"
#include "platform/core/Variant.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Object.h"
#include "platform/scene/LineRenderer.h"
#include "tools/Tool.h"

class WireComponent;

class ToolManager : public ComponentSingleton<ToolManager> {
 public:
  using Vector3 = platform::core::Vector3;
  using Quaternion = platform::core::Quaternion;
  template <class T>
  using Ref = platform::engine::Ref<T>;

  // The weapon that carries the tool gun, and the input of the quick-remove button.
  static constexpr const char* kToolGun = "ToolBaton";
  static constexpr const char* kQuickRemove = "QuickRemove";

  // --- fields ----------------------------------------------------------------------
  // Starts at Remove and keeps its value across weapon switches and respawns.
  Value<::Tool> CurrentTool;
  platform::engine::AssetRef<platform::engine::GameObject> visualCircleTemplate;
  platform::engine::AssetRef<platform::engine::GameObject> visualWireTemplate;
  std::map<int32_t, Ref<platform::engine::GameObject>> visualCircles;
  std::map<int32_t, std::vector<Ref<platform::scene::LineRenderer>>> visualWire;
  bool showWires = false;
  bool showVisualDebug = false;
  ObjectPool visualCirclePool, visualWirePool;

  // --- actions -----------------------------------------------------------------------
  // Asks the session to remove the prop with view id `id`.
  void Remove(int32_t id);
  // The placing operations: the device's template at the given pose, kinematic,
  // with the tool's settings as instantiation data (none for Monitor and Lamp).
  void Button(Vector3 position, Quaternion rotation);
  void Dynamite(Vector3 position, Quaternion rotation);
  void Trigger(Vector3 position, Quaternion rotation);
  void Timer(Vector3 position, Quaternion rotation);
  void PropSpawner(Vector3 position, Quaternion rotation);
  void MonitorController(Vector3 position, Quaternion rotation);
  void Monitor(Vector3 position, Quaternion rotation);
  void LogicGate(Vector3 position, Quaternion rotation);
  void Lamp(Vector3 position, Quaternion rotation);
  void PropRemover(Vector3 position, Quaternion rotation);
  // The placing operation of `tool`; false for Remove, Wire and Properties.
  bool Place(::Tool tool, Vector3 position, Quaternion rotation);
  // The tool gun is the weapon in hand.
  bool ToolGunInHand();

  // --- wires ---------------------------------------------------------------------------
  // Wires wire1 (the driving end) to wire2; the same pair again in the same
  // direction removes the wire. A pairing the two ends refuse, the reverse of
  // an existing wire, or a second wire into a single-input component is
  // refused; false when nothing was asked.
  bool ConnectWire(WireComponent& wire1, WireComponent& wire2);

  // --- overlay -------------------------------------------------------------------------
  // Rebuilds the overlay when it is shown (tool gun in hand, tool Wire).
  void UpdateVisualComponents();
  void ActiveVisualWire(bool value);
  void ActiveVisualDebug(bool value);

  // --- hooks ---------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void SpawnDevice(const std::string& name, Vector3 position, Quaternion rotation, bool withData);
  void UpdateInput();
  void OnToolChanged();
  void OnSelectWeapon(const std::string& name);
  void ListenToWeaponBar();
  void InstantiateVisualComponents();
  void UpdateVisualWire();
  void ClearVisualWire();
  void UpdateVisualDebug();
  void ClearVisualDebug();
  // A summary of the wire components and their wires, to see a change.
  uint64_t WiringSignature() const;

  uint64_t builtSignature_ = 0;
  bool poolsReady_ = false;
  platform::engine::Ref<platform::engine::Component> weaponBar_;
  platform::core::ListenerId weaponListener_ = 0;
};
