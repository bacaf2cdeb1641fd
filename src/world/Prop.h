// Prop: the base of every object a player can spawn (plain physics props, the
// wire devices, vehicles and chairs, exploding and pick-up props).
//
// It gives the object its template name (the clone suffix removed), a registry
// entry under its view id, the held flag with its outline, the kinematic rule
// (only the owner simulates the body), the three data dictionaries through
// which settings reach other clients and the level file, and the tests of who
// may pick it up, remove it or edit it.
//
// State stream (the owner writes, the others read, in this order): the held
// flag, the rigid body's kinematic flag, the properties data.
//
// Contents: Prop (fields | permissions | properties | data | hooks)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/engine/Object.h"
#include "foundation/Value.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/StateStream.h"
#include "platform/physics/Rigidbody.h"
#include "platform/scene/Renderer.h"
#include "world/NetworkObjectManager.h"

class Prop : public platform::net::NetworkBehaviour, public platform::net::NetworkObserved {
 public:
  using VariantDict = platform::core::VariantDict;

  // --- fields ----------------------------------------------------------------------
  // True while some player holds the prop with the physics gun; replicated from the owner.
  Value<bool> taken;
  platform::engine::Ref<platform::physics::Rigidbody> rigidbody;
  // The kinematic state the body gets whenever this client owns the prop.
  bool isKinematic = false;
  // Set in the template: the body is always kinematic.
  bool alwaysKinematic = false;
  // The prop's settings as passed to network instantiation; none when not given.
  std::optional<VariantDict> instantiationData;
  // The editable properties ("Transparent": boolean).
  VariantDict propertiesData;
  // The renderers of the hierarchy that get outlines and transparency.
  std::vector<platform::engine::Ref<platform::scene::Renderer>> renderers;
  bool findRenders = false;
  // This client is the one holding the prop.
  bool localTaken = false;

  // The squared distance from the world origin: the level file's cross-reference key.
  float UniqueId() const;
  // The view id of the prop's network view (0 without one).
  int32_t ViewId() const;

  // --- holding and outline -------------------------------------------------------
  // The local player takes (true) or releases (false) the prop.
  void SetTake(bool value);
  void ActiveOutLine(bool active);
  void FindRenders();

  // --- permissions -----------------------------------------------------------------
  // Only the owner simulates: kinematic unless this client owns the prop.
  virtual void CheckProperties();
  // Private room: this client owns it. Public room: nobody holds it.
  virtual bool CanGet();
  virtual bool CanDestroy();
  virtual bool CanSetProperties();
  // "Name: <name>\n", then "Owner: <nickname>" when the view has a controller.
  virtual std::string GetInfo();

  // --- properties --------------------------------------------------------------------
  // With `sync`, sends the data to the controller (remote call
  // "OnPropertiesDataChange") and applies nothing here; otherwise applies it.
  void OnPropertiesDataChange(const VariantDict& newPropertiesData, bool sync);
  // Listener of the registry's OnPropRemove; nothing in the base.
  virtual void OnPropRemove(int32_t id) {}
  // Whether OnPropRemove hears of every prop that leaves (through the
  // registry's OnPropRemove). A prop that knows which props concern it says
  // no, and is told only when one of them leaves: each prop names the props
  // its leaving concerns in PropsConcerned (the wire components, their
  // partners), so removing one costs what it changes, not one call per prop.
  virtual bool HearsEveryPropRemoval() const { return true; }
  virtual void PropsConcerned(std::vector<platform::engine::Ref<Prop>>& out) {}
  // Told of removals at all: from Awake (with a registry) until OnDisable.
  bool HearsPropRemovals() const { return hearsRemovals_; }

  // --- data dictionaries ------------------------------------------------------------
  virtual VariantDict GetRuntimeData();
  virtual VariantDict GetInstantiationData();
  virtual void ApplyRuntimeDictionaryValues(const VariantDict& values);

  // --- hooks -------------------------------------------------------------------------
  void Awake() override;
  void Start() override;
  void OnDisable() override;
  void OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) override;
  void OnPlayerLeft(const platform::net::Player& player) override;
  void OnOwnershipRequested(platform::net::NetworkView& view, const platform::net::Player& requester) override {}
  void OnOwnershipTransferred(platform::net::NetworkView& view, int32_t previousOwner) override;
  // The master client controls the props the room owns: when the role moves,
  // so does their simulation.
  void OnMasterClientChanged(const platform::net::Player& newMaster) override;

 private:
  void OnPropertiesDataChangeRpc(VariantDict newPropertiesData, bool sync, const platform::net::MessageInfo& info);
  void OnTakenChanged();
  void OnRegistryPropRemove(int32_t id) { OnPropRemove(id); }

  platform::engine::Ref<NetworkObjectManager> registry_;
  bool hearsRemovals_ = false;
};
