// WireComponent: a prop that carries a boolean signal and wires to other wire
// components. A wire runs from a connecting component (whose signal drives) to
// an attached component (which is told of every change through
// OnAttachedSignalChanged, and reacts through OnStartAction / OnStopAction).
//
// The owner of a component is the authority for its signal and its outgoing
// wires; other clients ask it by remote call ("SyncSignal",
// "ConnectToWireComponent", "DisconectWireComponent") and learn the result
// from its state stream, which carries, after the prop's values: the signal,
// the number of outgoing wires, and their view ids in order. A reader rebuilds
// its copies of the wires only when the number differs from its own.
//
// Propagation is synchronous and depth first (wires/SignalPropagation.h walks
// it on an explicit stack, so deep chains cost no C++ stack, over a compact
// copy of the wires, and bounds cycles that keep changing their own signal).
//
// Level files keep the wires as the targets' UniqueId (runtime data
// "connectedIds", a list of floats), since view ids do not outlive a room.
//
// Contents: WireType | WireComponent (fields | signal | wires | overridables | hooks)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/Variant.h"
#include "platform/engine/Object.h"
#include "world/Prop.h"
#include "wires/Watched.h"

namespace wires {
class SignalPropagation;
}

// Which kind of device a wire component is; only the monitor pair looks at it.
enum class WireType : int32_t { Default, Timer, MonitorController, Monitor, Gate };

class WireComponent : public Prop {
 public:
  using VariantList = platform::core::VariantList;

  WireComponent();
  ~WireComponent() override;

  // --- fields (template settings first) ---------------------------------------------
  // The range marker of devices with a range, shown while the tool gun is held.
  platform::engine::Ref<platform::engine::GameObject> visualDebug;
  bool canConnect = true;   // may drive others
  bool canAttach = true;    // may be driven
  bool multiAttach = true;  // accepts more than one incoming wire
  WireType type = WireType::Default;
  // Handed with a rising signal to every attached component; none unless a
  // device fills it.
  std::optional<VariantList> customData;
  // Outgoing wires: view ids and components, element for element.
  std::vector<int32_t> connectedIds;
  std::vector<platform::engine::Ref<WireComponent>> connectedWireComponets;
  // Incoming wires.
  std::vector<platform::engine::Ref<WireComponent>> attachedWireComponents;
  // The walk keeps copies of what it needs of the three events (Watched.h).
  // Raised after every change of the signal, with this component.
  wires::WatchedEvent<WireComponent*> OnSignalChanged;
  // Raised on this component when an input tells it to start (with the input's
  // customData, null for none) or to stop.
  wires::WatchedEvent<const VariantList*> OnStartAction;
  wires::WatchedEvent<> OnStopAction;

  // --- signal ---------------------------------------------------------------------
  bool Signal() const;
  // A change raises OnSignalChanged; setting the current value does nothing.
  void Signal(bool value);
  // Sets the signal here when this client owns the component, else asks the
  // controller ("SyncSignal").
  void SyncSignal(bool value);

  // --- wires ----------------------------------------------------------------------
  // With `sync` on a client that does not own this component, asks the
  // controller; otherwise links to the wire component `id` here and hands it
  // the current state at once.
  void ConnectToWireComponent(int32_t id, bool sync);
  // Removes the outgoing wire to `id` (on the owner; others ask it). The
  // target is not told: a device started through the wire stays started.
  void DisconectWireComponent(int32_t id);
  // Whether a wire from this component to `other` may be made: both ends
  // agree (TryConnect, TryAttach, canConnect, canAttach, multiAttach), it is
  // not a wire to itself, not made already, and not the reverse of one.
  bool CanWireTo(WireComponent& other);

  // --- overridables -----------------------------------------------------------------
  virtual void ShowVisualDebug(bool value) {}
  virtual bool TryConnect(WireComponent& wire) { return true; }
  virtual bool TryAttach(WireComponent& wire) { return true; }
  // An input changed (or was just wired): a start when it is on, else a stop.
  virtual void OnAttachedSignalChanged(WireComponent& attachedComponent);

  void OnPropRemove(int32_t id) override;
  // Only the removal of a partner concerns a wire component: it hears of its
  // partners' removals, and its own concerns its partners.
  bool HearsEveryPropRemoval() const override { return false; }
  void PropsConcerned(std::vector<platform::engine::Ref<Prop>>& out) override;
  VariantDict GetRuntimeData() override;
  VariantDict GetInstantiationData() override;
  void ApplyRuntimeDictionaryValues(const VariantDict& values) override;

  // --- hooks ------------------------------------------------------------------------
  void Awake() override;
  void OnDisable() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;

 protected:
  // "\nSignal: 1" or "\nSignal: 0".
  std::string SignalLine() const;
  // The device's lines after the prop's text, joined by "\n".
  std::string InfoWith(const std::vector<std::string>& lines);

  // The signal of a component that takes part in no walk yet; the walk
  // keeps the signal of the others (read it through Signal()).
  bool signal = false;

 private:
  friend class wires::SignalPropagation;

  // The one handler a wire adds to its source's OnSignalChanged (non-virtual,
  // so that it can be removed by identity).
  void OnSourceSignalChanged(WireComponent* source) { OnAttachedSignalChanged(*source); }
  // Makes the wire to `other` here, and hands it the current state.
  void Link(WireComponent& other);
  // Forgets the outgoing wire at `index` (handler, id and component).
  void UnlinkAt(size_t index);
  // Reader side of the stream: the owner's wires replace this copy's.
  void RebuildLinks(const std::vector<int32_t>& ids);
  NetworkObjectManager* Registry() const;

  void SyncSignalRpc(bool value, const platform::net::MessageInfo& info);
  void ConnectToWireComponentRpc(int32_t id, bool sync, const platform::net::MessageInfo& info);
  void DisconectWireComponentRpc(int32_t id, const platform::net::MessageInfo& info);
  // In a private room only the owner acts on its components: a request from
  // another client is refused and logged.
  bool AcceptRequest(const char* call, const platform::net::MessageInfo& info);

  // Tells the walk that a wire list of this component (or of its partner) changed.
  void WiresChanged();

  // The walk's service and this component's node in it (SignalPropagation).
  bool warnedLoop_ = false;
  uint32_t node_ = UINT32_MAX;
  wires::SignalPropagation* propagation_ = nullptr;
};
