/*
 * Turns the current tool into requests to the session's spawner and keeps a pooled overlay of the
 * wiring. Two events decide whether the overlay shows: a change of CurrentTool and a change of the
 * weapon in hand; both set showWires and build or clear the drawn objects. Update then compares a
 * hash of the wiring with the one stored at the last build and either rebuilds or just moves the
 * markers and lines. The pools are filled from templates in Start, and until that succeeds a build
 * draws nothing. Device placing goes through SpawnDevice, where one name selects both the template
 * and its settings.
 */
#include "tools/ToolManager.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Transform.h"
#include "tools/ToolData.h"
#include "weapons/WeaponSelection.h"
#include "wires/WireComponent.h"
#include "world/NetworkObjectManager.h"
#include "world/Providers.h"

using platform::core::VariantList;
using platform::engine::GameObject;
using platform::scene::LineRenderer;

SANDBOX_COMPONENT(ToolManager) {
  t.Field("visualCircleTemplate", &ToolManager::visualCircleTemplate);
  t.Field("visualWireTemplate", &ToolManager::visualWireTemplate);
}

// --- actions ---------------------------------------------------------------------------------

void ToolManager::Remove(int32_t id) {
  // Without a spawner provider the request is dropped silently, unlike placing, which logs a
  // warning.
  if (auto* spawner = world::Provider<world::Spawner>(engine())) spawner->RemoveObject(id);
}

void ToolManager::SpawnDevice(const std::string& name, Vector3 position, Quaternion rotation, bool withData) {
  auto* spawner = world::Provider<world::Spawner>(engine());
  if (!spawner) {
    engine().log().Warning("ToolManager: no session to place \"{}\"", name);
    return;
  }
  // Stays empty when the caller wants no data or no ToolData provider exists; the spawner then
  // gets no instantiation data at all, which is kept distinct from an empty list.
  std::optional<VariantList> data;
  if (withData) {
    if (auto* settings = world::Provider<tools::ToolData>(engine())) data = settings->GetToolData(name);
    // A tool without settings in the catalogue places its device with the device's defaults.
    if (data && data->empty()) data.reset();
  }
  // The `true` asks for a kinematic object, so the device stays where it was placed.
  spawner->SpawnObject(name, position, rotation, true, std::move(data));
}

// The string is used twice, as the settings key in GetToolData and as the name given to
// SpawnObject, so both must know the device under the same spelling.
void ToolManager::Button(Vector3 p, Quaternion r) { SpawnDevice("Button", p, r, true); }
void ToolManager::Dynamite(Vector3 p, Quaternion r) { SpawnDevice("Dynamite", p, r, true); }
void ToolManager::Trigger(Vector3 p, Quaternion r) { SpawnDevice("Trigger", p, r, true); }
void ToolManager::Timer(Vector3 p, Quaternion r) { SpawnDevice("Timer", p, r, true); }
void ToolManager::PropSpawner(Vector3 p, Quaternion r) { SpawnDevice("PropSpawner", p, r, true); }
void ToolManager::MonitorController(Vector3 p, Quaternion r) { SpawnDevice("MonitorController", p, r, true); }
void ToolManager::Monitor(Vector3 p, Quaternion r) { SpawnDevice("Monitor", p, r, false); }
void ToolManager::LogicGate(Vector3 p, Quaternion r) { SpawnDevice("LogicGate", p, r, true); }
void ToolManager::Lamp(Vector3 p, Quaternion r) { SpawnDevice("Lamp", p, r, false); }
void ToolManager::PropRemover(Vector3 p, Quaternion r) { SpawnDevice("PropRemover", p, r, true); }

bool ToolManager::Place(::Tool tool, Vector3 p, Quaternion r) {
  switch (tool) {
    case ::Tool::Button: Button(p, r); return true;
    case ::Tool::Dynamite: Dynamite(p, r); return true;
    case ::Tool::Trigger: Trigger(p, r); return true;
    case ::Tool::Timer: Timer(p, r); return true;
    case ::Tool::PropSpawner: PropSpawner(p, r); return true;
    case ::Tool::MonitorController: MonitorController(p, r); return true;
    case ::Tool::Monitor: Monitor(p, r); return true;
    case ::Tool::LogicGate: LogicGate(p, r); return true;
    case ::Tool::Lamp: Lamp(p, r); return true;
    case ::Tool::PropRemover: PropRemover(p, r); return true;
    case ::Tool::Remove:
    case ::Tool::Wire:
    case ::Tool::Properties: return false;
  }
  // Reached only by a value outside the cases above; it counts as not placeable.
  return false;
}

bool ToolManager::ToolGunInHand() {
  // With no weapon bar yet the answer is false, so the overlay stays hidden until one exists.
  auto* bar = WeaponSelection::Instance(engine());
  return bar && bar->CurrentWeapon == kToolGun;
}

// --- wires -----------------------------------------------------------------------------------

bool ToolManager::ConnectWire(WireComponent& wire1, WireComponent& wire2) {
  const int32_t id2 = wire2.ViewId();
  const int32_t id1 = wire1.ViewId();
  auto holds = [](const std::vector<int32_t>& ids, int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  // The toggle comes before the permission checks, so an existing wire can be removed even when
  // the ends would now refuse a new one. With ids 3 and 8, calling (3, 8) while 3 lists 8
  // disconnects and returns true; calling (8, 3) falls through and is refused further down because
  // 3 already lists 8.
  if (holds(wire1.connectedIds, id2)) {
    wire1.DisconectWireComponent(id2);
    UpdateVisualComponents();
    return true;
  }
  // Evaluated left to right with an early stop: wire2 is asked to attach only after wire1 has
  // agreed to connect.
  if (!wire1.canConnect || !wire2.canAttach || !wire1.TryConnect(wire2) || !wire2.TryAttach(wire1)) return false;
  if (holds(wire2.connectedIds, id1)) return false;
  // Empty references in the list do not count, so only an attached component that is still there
  // blocks a single-input end.
  bool attached = std::any_of(wire2.attachedWireComponents.begin(), wire2.attachedWireComponents.end(),
                              [](const Ref<WireComponent>& c) { return c.get() != nullptr; });
  if (!wire2.multiAttach && attached) return false;
  wire1.ConnectToWireComponent(id2, true);
  // Redraws at once if the overlay is up. Should the id lists change later than this call, the
  // signature check in Update picks that up.
  UpdateVisualComponents();
  return true;
}

// --- overlay ---------------------------------------------------------------------------------

void ToolManager::UpdateVisualComponents() {
  if (ToolGunInHand() && CurrentTool.Get() == ::Tool::Wire) InstantiateVisualComponents();
}

// Does not look at the weapon or the tool, so the caller decides; the next tool or weapon change
// may set showWires again.
void ToolManager::ActiveVisualWire(bool value) {
  showWires = value;
  if (value) InstantiateVisualComponents();
  else ClearVisualWire();
}

void ToolManager::ActiveVisualDebug(bool value) {
  showVisualDebug = value;
  // Switching on needs no work here because Update shows the markers on its next run. Switching
  // off must hide them explicitly, as Update does nothing once the flag is false.
  if (!value) ClearVisualDebug();
}

void ToolManager::OnToolChanged() {
  if (CurrentTool.Get() == ::Tool::Wire) {
    // Only shown with the tool gun in hand; the weapon switch shows it otherwise.
    showWires = ToolGunInHand();
    if (showWires) InstantiateVisualComponents();
  } else {
    showWires = false;
    ClearVisualWire();
  }
}

// Any other weapon hides both overlays. The tool gun shows the debug markers whatever the tool is,
// but the wires only with the Wire tool.
void ToolManager::OnSelectWeapon(const std::string& name) {
  if (name != kToolGun) {
    showWires = false;
    ClearVisualWire();
    showVisualDebug = false;
    ClearVisualDebug();
    return;
  }
  if (CurrentTool.Get() == ::Tool::Wire) {
    showWires = true;
    InstantiateVisualComponents();
  }
  showVisualDebug = true;
}

// Called from Start and again each frame, since the bar may not exist yet when the manager starts.
// A held weaponBar_ ends the call early, which prevents a second subscription.
void ToolManager::ListenToWeaponBar() {
  if (weaponBar_) return;
  auto* bar = WeaponSelection::Instance(engine());
  if (!bar) return;
  weaponBar_.Reset(bar);
  weaponListener_ = bar->OnSelectWeapon.Add([this](const std::string& name) { OnSelectWeapon(name); });
  // The weapon in hand before the manager listened counts as selected now.
  if (!bar->CurrentWeapon.empty()) OnSelectWeapon(bar->CurrentWeapon);
}

void ToolManager::InstantiateVisualComponents() {
  ClearVisualWire();
  // Stored before the early return below. Otherwise, with the pools not ready, Update would see a
  // mismatch and try to rebuild every frame.
  builtSignature_ = WiringSignature();
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  if (!registry || !poolsReady_) return;
  for (const auto& [id, prop] : registry->GetWireConponents()) {
    auto* wire = dynamic_cast<WireComponent*>(prop.get());
    if (!wire) continue;
    if (!visualCircles.count(id))
      if (GameObject* circle = visualCirclePool.Get()) visualCircles[id].Reset(circle);
    if (visualWire.count(id)) continue;
    auto& lines = visualWire[id];
    for (size_t k = 0; k < wire->connectedIds.size(); ++k) {
      GameObject* line = visualWirePool.Get();
      // A null entry is kept when the pool gives no line, because entry k must stay paired with
      // connectedIds[k] in UpdateVisualWire.
      lines.emplace_back(line ? line->GetComponent<LineRenderer>() : nullptr);
    }
  }
  // Pooled objects still have the pose of their last use, so they are positioned right after being
  // taken.
  UpdateVisualWire();
}

// Moves existing markers and lines to follow their components; it adds and removes none. Ids that
// no longer resolve are skipped and keep their last position until the next rebuild.
void ToolManager::UpdateVisualWire() {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  if (!registry) return;
  for (auto& [id, circle] : visualCircles) {
    Prop* wire = registry->GetWireComponent(id);
    if (wire && circle) circle->transform().SetPosition(wire->transform().position());
  }
  for (auto& [id, lines] : visualWire) {
    WireComponent* owner = registry->GetWireComponent(id);
    if (!owner) continue;
    // Bounded by both lengths, since the id list can have grown or shrunk since the lines were
    // made.
    for (size_t k = 0; k < lines.size() && k < owner->connectedIds.size(); ++k) {
      WireComponent* target = registry->GetWireComponent(owner->connectedIds[k]);
      LineRenderer* line = lines[k].get();
      if (!target || !line) continue;
      line->SetPositionCount(2);
      line->SetPosition(0, owner->transform().position());
      line->SetPosition(1, target->transform().position());
    }
  }
}

// Hands the objects back before the maps are cleared; the maps hold the only record of which
// pooled objects are in use here. Calling it with nothing shown does no harm.
void ToolManager::ClearVisualWire() {
  for (auto& [id, circle] : visualCircles)
    if (circle) visualCirclePool.ReturnToPool(circle.get());
  for (auto& [id, lines] : visualWire)
    for (auto& line : lines)
      if (line) visualWirePool.ReturnToPool(&line->gameObject());
  visualCircles.clear();
  visualWire.clear();
}

// Runs every frame while the flag is set, so components registered later get their markers too.
void ToolManager::UpdateVisualDebug() {
  if (NetworkObjectManager* registry = NetworkObjectManager::Instance(engine()))
    for (const auto& [id, prop] : registry->GetWireConponents())
      if (auto* wire = dynamic_cast<WireComponent*>(prop.get())) wire->ShowVisualDebug(true);
}

void ToolManager::ClearVisualDebug() {
  if (NetworkObjectManager* registry = NetworkObjectManager::Instance(engine()))
    for (const auto& [id, prop] : registry->GetWireConponents())
      if (auto* wire = dynamic_cast<WireComponent*>(prop.get())) wire->ShowVisualDebug(false);
}

uint64_t ToolManager::WiringSignature() const {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(const_cast<ToolManager*>(this)->engine());
  // Zero is also the initial builtSignature_, so nothing is rebuilt while there is no registry. An
  // empty registry hashes to the nonzero start value, which triggers the first build.
  if (!registry) return 0;
  // FNV-1a over the view ids and each component's outgoing ids.
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](int64_t v) {
    hash ^= static_cast<uint64_t>(v);
    hash *= 1099511628211ull;
  };
  for (const auto& [id, prop] : registry->GetWireConponents()) {
    auto* wire = dynamic_cast<WireComponent*>(prop.get());
    mix(id);
    // The count separates one component's targets from the next id. Component 1 wired to 2 and 3
    // mixes 1, 2, 2, 3, while 1 wired to 2 beside an unwired 3 mixes 1, 1, 2, 3, 0; without counts
    // both would be 1, 2, 3. The -1 marks an entry that is no WireComponent, distinct from one
    // with no wires.
    mix(wire ? static_cast<int64_t>(wire->connectedIds.size()) : -1);
    if (wire)
      for (int32_t target : wire->connectedIds) mix(target);
  }
  return hash;
}

// --- hooks -----------------------------------------------------------------------------------

void ToolManager::Awake() {
  Singleton<ToolManager>::Awake();
  // Set before the listener is added, so the starting value does not run OnToolChanged.
  CurrentTool.Set(::Tool::Remove);
  CurrentTool.AddChangeListener(this, &ToolManager::OnToolChanged);
}

void ToolManager::Start() {
  auto& resources = engine().resources();
  GameObject* circle = visualCircleTemplate.empty() ? nullptr : resources.LoadTemplate(visualCircleTemplate.name);
  GameObject* line = visualWireTemplate.empty() ? nullptr : resources.LoadTemplate(visualWireTemplate.name);
  // The overlay needs both templates; one alone leaves poolsReady_ false. If neither is named the
  // overlay is simply off, without a warning.
  if (circle && line) {
    visualCirclePool.Setup(*circle, "VisualCirclesPool");
    visualWirePool.Setup(*line, "VisualWiresPool");
    poolsReady_ = true;
  } else if (!visualCircleTemplate.empty() || !visualWireTemplate.empty()) {
    engine().log().Warning("ToolManager: the wiring overlay's templates \"{}\" and \"{}\" did not load",
                           visualCircleTemplate.name, visualWireTemplate.name);
  }
  ListenToWeaponBar();
}

void ToolManager::UpdateInput() {
  if (!engine().input().GetButtonDown(kQuickRemove)) return;
  // The tool changes before the gun is handed out, so a weapon selection that follows finds Remove
  // and does not build the wire overlay.
  CurrentTool.Set(::Tool::Remove);
  if (auto* bar = world::Provider<world::WeaponBar>(engine())) bar->AddWeapon(kToolGun, true);
  if (auto* settings = world::Provider<tools::ToolData>(engine())) settings->ActiveToolCategory("Remove");
}

void ToolManager::Update() {
  ListenToWeaponBar();
  UpdateInput();
  if (showWires) {
    // Moving a prop changes no id, so it only costs a position update; a new, removed or rewired
    // component changes the hash and forces a rebuild.
    if (WiringSignature() != builtSignature_) InstantiateVisualComponents();
    else UpdateVisualWire();
  }
  if (showVisualDebug) UpdateVisualDebug();
}

void ToolManager::OnDestroy() {
  // The listener captured `this`, so it must not outlive the manager. The cast recovers the bar
  // type from the generic component reference and yields null when the bar is gone.
  if (auto* bar = dynamic_cast<WeaponSelection*>(weaponBar_.get())) bar->OnSelectWeapon.Remove(weaponListener_);
  CurrentTool.RemoveChangeListener(this, &ToolManager::OnToolChanged);
}
