/*
 * Keeps the wires between components and carries their signal over the network. A wire is recorded
 * at both ends: an id, a reference and a signal handler on the source, a back reference on the
 * target; Link makes all of these together. The owner decides about signal and wires: other
 * clients send it requests as remote calls and copy its state from the stream. A signal change
 * runs through SignalPropagation, which must be told through WiresChanged whenever the lists
 * change.
 */
#include "wires/WireComponent.h"

#include <algorithm>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "wires/SignalPropagation.h"

using platform::core::FloatList;
using platform::core::Variant;
using platform::core::VariantDict;
using platform::engine::Ref;
using platform::net::MessageInfo;
using platform::net::NetworkView;

SANDBOX_ENUM(WireType, "Default", "Timer", "MonitorController", "Monitor", "Gate");

SANDBOX_COMPONENT_BASE(WireComponent, Prop) {
  t.Field("visualDebug", &WireComponent::visualDebug);
  t.Field("canConnect", &WireComponent::canConnect);
  t.Field("canAttach", &WireComponent::canAttach);
  t.Field("multiAttach", &WireComponent::multiAttach);
  t.Field("wireType", &WireComponent::type);
}

WireComponent::WireComponent() {
  OnSignalChanged.Add([](WireComponent*) {});
  OnStartAction.Add([](const VariantList*) {});
  OnStopAction.Add([] {});
}

WireComponent::~WireComponent() {
  if (propagation_) propagation_->Remove(*this);
}

void WireComponent::WiresChanged() {
  if (propagation_) propagation_->WiresChanged();
}

NetworkObjectManager* WireComponent::Registry() const { return NetworkObjectManager::Instance(engine()); }

// --- signal -------------------------------------------------------------------------------

bool WireComponent::Signal() const { return propagation_ ? propagation_->SignalOf(node_) : signal; }

// Before the component has its propagation service, the service is fetched from the engine and the
// comparison uses the component's own signal field; afterwards the signal is read from its node.
void WireComponent::Signal(bool value) {
  auto& propagation = propagation_ ? *propagation_ : wires::SignalPropagation::Of(engine());
  // During a walk the change is queued and compared when it is applied: a
  // pulse (on, then off at once) must keep both halves.
  if (value == Signal() && !propagation.Running()) return;
  propagation.Change(*this, value);
}

// A client that is not the owner changes nothing here. The controlling actor receives the request,
// its handler calls this method again there, and the result comes back in the stream.
void WireComponent::SyncSignal(bool value) {
  if (IsMine()) {
    Signal(value);
    return;
  }
  if (NetworkView* view = networkView()) view->RpcTo("SyncSignal", view->ControllerActor(), value);
}

// The source's signal is read at the time of the call. A source that is on starts this device and
// hands over its customData, or null when it has none; one that is off stops it.
void WireComponent::OnAttachedSignalChanged(WireComponent& attachedComponent) {
  if (attachedComponent.Signal()) {
    OnStartAction.Invoke(attachedComponent.customData ? &*attachedComponent.customData : nullptr);
  } else {
    OnStopAction.Invoke();
  }
}

// --- wires ----------------------------------------------------------------------------------

bool WireComponent::CanWireTo(WireComponent& other) {
  if (&other == this || !canConnect || !other.canAttach) return false;
  if (!TryConnect(other) || !other.TryAttach(*this)) return false;
  // These two checks refuse a second wire to the same target and a wire straight back to a source.
  // Longer rings are not looked for here.
  if (std::find(connectedIds.begin(), connectedIds.end(), other.ViewId()) != connectedIds.end()) return false;
  if (std::find(other.connectedIds.begin(), other.connectedIds.end(), ViewId()) != other.connectedIds.end())
    return false;
  // References to destroyed sources do not count, so a target with a single input is free again
  // once its source is gone.
  if (!other.multiAttach && std::any_of(other.attachedWireComponents.begin(), other.attachedWireComponents.end(),
                                        [](const Ref<WireComponent>& c) { return c.get() != nullptr; }))
    return false;
  return true;
}

// With sync set, a client that is not the owner only forwards the request, and sends sync as false
// so that it is not forwarded again. With sync false the wire is made on this client, which is how
// a reader copies the owner's wires.
void WireComponent::ConnectToWireComponent(int32_t id, bool sync) {
  if (sync && !IsMine()) {
    if (NetworkView* view = networkView()) view->RpcTo("ConnectToWireComponent", view->ControllerActor(), id, false);
    return;
  }
  NetworkObjectManager* registry = Registry();
  WireComponent* other = registry ? registry->GetWireComponent(id) : nullptr;
  if (!other) return;
  // The owner's wires are the truth; a reader copies them as they are.
  if (IsMine() && !CanWireTo(*other)) {
    engine().log().Warning("wire from \"{}\" (view {}) to \"{}\" (view {}) refused: the two cannot be wired that way",
                           gameObject().name(), ViewId(), other->gameObject().name(), id);
    return;
  }
  Link(*other);
}

void WireComponent::Link(WireComponent& other) {
  WiresChanged();
  // The two connected lists grow together: entry k of both is the same wire, and UnlinkAt relies
  // on it. The handler is added in the same order, so walking the wires reaches targets in the
  // order the event would.
  connectedIds.push_back(other.ViewId());
  connectedWireComponets.emplace_back(&other);
  other.attachedWireComponents.emplace_back(this);
  OnSignalChanged.Add(&other, &WireComponent::OnSourceSignalChanged);
  // The new target takes the current state: a start when on, a stop when off.
  other.OnAttachedSignalChanged(*this);
}

// Removes only the source's side of the wire. The back reference in the target's list is left to
// the caller, which must clear it first, while the target can still be reached through this index.
void WireComponent::UnlinkAt(size_t index) {
  WiresChanged();
  if (WireComponent* other = connectedWireComponets[index].get())
    OnSignalChanged.Remove(other, &WireComponent::OnSourceSignalChanged);
  connectedIds.erase(connectedIds.begin() + static_cast<std::ptrdiff_t>(index));
  connectedWireComponets.erase(connectedWireComponets.begin() + static_cast<std::ptrdiff_t>(index));
}

namespace {
// Removes the first entry that is `component` (or, with null, a destroyed one).
void EraseFirst(std::vector<Ref<WireComponent>>& list, const WireComponent* component) {
  auto it = std::find_if(list.begin(), list.end(), [&](const Ref<WireComponent>& c) { return c.get() == component; });
  if (it != list.end()) list.erase(it);
}
}  // namespace

void WireComponent::DisconectWireComponent(int32_t id) {
  if (!IsMine()) {
    if (NetworkView* view = networkView()) view->RpcTo("DisconectWireComponent", view->ControllerActor(), id);
    return;
  }
  auto at = std::find(connectedIds.begin(), connectedIds.end(), id);
  // An id that is not wired is ignored, so a repeated request does nothing.
  if (at == connectedIds.end()) return;
  size_t index = static_cast<size_t>(at - connectedIds.begin());
  if (WireComponent* other = connectedWireComponets[index].get()) EraseFirst(other->attachedWireComponents, this);
  UnlinkAt(index);
}

// Takes the old wires down and makes them again from ids. Link gives every target found a start or
// stop, even one that was wired before. Ids without a registered component are skipped, which
// leaves connectedIds shorter than ids.
void WireComponent::RebuildLinks(const std::vector<int32_t>& ids) {
  for (const auto& ref : connectedWireComponets) {
    WireComponent* other = ref.get();
    if (!other) continue;
    auto& attached = other->attachedWireComponents;
    if (std::find(attached.begin(), attached.end(), this) == attached.end()) continue;
    EraseFirst(attached, this);
    OnSignalChanged.Remove(other, &WireComponent::OnSourceSignalChanged);
  }
  WiresChanged();
  connectedIds.clear();
  connectedWireComponets.clear();
  for (int32_t id : ids) ConnectToWireComponent(id, false);
}

// Every client repairs its own copy: the handlers of a copy that is going
// must go with it, or the next change here would call into it. The owner's
// count drops with the readers', so the stream shows equal counts after.
void WireComponent::OnPropRemove(int32_t id) {
  // Runs backwards because UnlinkAt shifts the entries behind k: removing 7 from {7, 9, 7} takes
  // index 2, passes 9, then takes index 0.
  for (size_t k = connectedIds.size(); k-- > 0;)
    if (connectedIds[k] == id) UnlinkAt(k);
  auto it = std::find_if(attachedWireComponents.begin(), attachedWireComponents.end(),
                         [id](const Ref<WireComponent>& c) { return c && c->ViewId() == id; });
  if (it == attachedWireComponents.end()) return;
  attachedWireComponents.erase(it);
  WiresChanged();
}

// Lists the neighbours in both directions, since a wire leaves an entry at each end.
void WireComponent::PropsConcerned(std::vector<Ref<Prop>>& out) {
  for (const auto* list : {&connectedWireComponets, &attachedWireComponents})
    for (const auto& ref : *list)
      if (WireComponent* other = ref.get()) out.emplace_back(other);
}

// --- data -----------------------------------------------------------------------------------

VariantDict WireComponent::GetRuntimeData() {
  VariantDict data = Prop::GetRuntimeData();
  FloatList targets;
  // The saved numbers are unique ids, although the key has the name of the list of view ids.
  // Destroyed targets are left out.
  for (const auto& ref : connectedWireComponets)
    if (WireComponent* other = ref.get()) targets.push_back(other->UniqueId());
  data.Set("connectedIds", Variant(std::move(targets)));
  return data;
}

VariantDict WireComponent::GetInstantiationData() { return Prop::GetInstantiationData(); }

void WireComponent::ApplyRuntimeDictionaryValues(const VariantDict& values) {
  Prop::ApplyRuntimeDictionaryValues(values);
  const Variant* entry = values.Find("connectedIds");
  const FloatList* targets = entry ? entry->TryGet<FloatList>() : nullptr;
  NetworkObjectManager* registry = Registry();
  if (!targets || !registry) return;
  // Each unique id is turned into the target's present view id; a target that is not registered
  // yet is skipped. Wires are added to those already there, and on the owner CanWireTo refuses one
  // that exists.
  for (float uniqueId : *targets)
    if (Prop* target = registry->GetProp(uniqueId)) ConnectToWireComponent(target->ViewId(), false);
}

std::string WireComponent::SignalLine() const { return std::string("Signal: ") + (Signal() ? "1" : "0"); }

std::string WireComponent::InfoWith(const std::vector<std::string>& lines) {
  std::string info = Prop::GetInfo();
  info += "\n";
  // Line breaks go only between the lines, so the text does not end with one.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) info += "\n";
    info += lines[i];
  }
  return info;
}

// --- hooks ----------------------------------------------------------------------------------

void WireComponent::Awake() {
  Prop::Awake();
  wires::SignalPropagation::Of(engine()).Add(*this);
  if (NetworkObjectManager* registry = Registry()) registry->AddWireComponent(*this);
  if (NetworkView* view = networkView()) {
    // These names must match the strings given to RpcTo above, and the handlers' parameters the
    // values sent with them.
    view->RegisterRpc("SyncSignal", this, &WireComponent::SyncSignalRpc);
    view->RegisterRpc("ConnectToWireComponent", this, &WireComponent::ConnectToWireComponentRpc);
    view->RegisterRpc("DisconectWireComponent", this, &WireComponent::DisconectWireComponentRpc);
  }
}

void WireComponent::OnDisable() {
  Prop::OnDisable();
  if (NetworkObjectManager* registry = Registry()) registry->RemoveWireComponent(*this);
  // Forget drops pending changes only; the node, which holds the signal, stays until the
  // destructor calls Remove.
  if (propagation_) propagation_->Forget(*this);
}

void WireComponent::OnSerializeNetwork(platform::net::StateStream& stream, const MessageInfo& info) {
  Prop::OnSerializeNetwork(stream, info);
  if (stream.IsWriting()) {
    // The reading half below takes the values in this order: signal, count, ids.
    stream.Write(Signal());
    stream.Write(static_cast<int32_t>(connectedIds.size()));
    for (int32_t id : connectedIds) stream.Write(id);
    return;
  }
  // Set before the wires are rebuilt, so that new targets are handed the state from this update.
  Signal(stream.Read<bool>());
  int32_t count = stream.Read<int32_t>();
  if (count < 0) return;
  // Never more ids than the update holds.
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count && stream.HasMore(); ++i) ids.push_back(stream.Read<int32_t>());
  // The ids are read before this return, so whatever follows in the stream is read from the right
  // place. Equal counts leave the wires alone. If a target was not registered yet, connectedIds
  // stays shorter than the count and the next update tries again: 3 ids sent with 2 found gives 3
  // against 2.
  if (static_cast<size_t>(count) == connectedIds.size()) return;
  RebuildLinks(ids);
}

// --- remote calls -------------------------------------------------------------------------

bool WireComponent::AcceptRequest(const char* call, const MessageInfo& info) {
  // Calls from this client itself pass in every room; those of other actors pass only outside a
  // private one. A refused call is logged and dropped, and the sender gets no answer.
  if (info.senderActor == network().LocalActor() || !GameExtensions::IsPrivateMode(engine())) return true;
  engine().log().Warning("\"{}\" of \"{}\" from actor {} refused: only its owner acts on a wire component in a "
                         "private room", call, gameObject().name(), info.senderActor);
  return false;
}

void WireComponent::SyncSignalRpc(bool value, const MessageInfo& info) {
  if (AcceptRequest("SyncSignal", info)) SyncSignal(value);
}

void WireComponent::ConnectToWireComponentRpc(int32_t id, bool sync, const MessageInfo& info) {
  if (AcceptRequest("ConnectToWireComponent", info)) ConnectToWireComponent(id, sync);
}

void WireComponent::DisconectWireComponentRpc(int32_t id, const MessageInfo& info) {
  if (AcceptRequest("DisconectWireComponent", info)) DisconectWireComponent(id);
}
