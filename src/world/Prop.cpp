/*
 * Carries a spawned prop from creation to removal. Awake registers it, collects its renderers and
 * hooks up the listener and the remote call; Start then settles whether the body simulates here. A
 * change of taken switches the outlines, while properties arriving by stream, remote call or data
 * dictionary all end in OnPropertiesDataChange. CheckProperties runs again when control of the
 * prop may have moved, and OnDisable undoes the registration and reports the removal to the count.
 */
#include "world/Prop.h"

#include <array>
#include <string_view>

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "foundation/GameExtensions.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/scene/Effects.h"
#include "platform/scene/ParticleSystem.h"
#include "world/NetworkObjectManager.h"
#include "world/PropCounter.h"

using platform::core::Variant;
using platform::core::VariantDict;
using platform::net::MessageInfo;
using platform::net::NetworkView;
using platform::scene::Outline;
using platform::scene::Renderer;

SANDBOX_COMPONENT(Prop) { t.Field("alwaysKinematic", &Prop::alwaysKinematic); }

namespace {
// Renderers whose object names hold one of these are the wheels of vehicles,
// which stay visible when the rest of the prop turns transparent.
constexpr std::array<std::string_view, 7> kWheelNames = {"BR", "BL", "FR", "FL", "RR", "RL", "wheel"};

// The match is case-sensitive and may fall anywhere in the name: "Wheel_FL" counts through "FL".
bool IsWheel(const std::string& objectName) {
  for (std::string_view part : kWheelNames)
    if (objectName.find(part) != std::string::npos) return true;
  return false;
}

void RemoveCloneSuffix(std::string& name) {
  static constexpr std::string_view kClone = "(Clone)";
  for (size_t at = name.find(kClone); at != std::string::npos; at = name.find(kClone, at)) name.erase(at, kClone.size());
}
}  // namespace

float Prop::UniqueId() const {
  platform::core::Vector3 p = transform().position();
  // A prop at (1, 2, 3) gives 1 + 4 + 9 = 14; the key follows the current position, not the spawn
  // point.
  return p.x * p.x + p.y * p.y + p.z * p.z;
}

int32_t Prop::ViewId() const {
  NetworkView* view = networkView();
  return view ? view->ViewID() : 0;
}

// --- hooks ---------------------------------------------------------------------------

void Prop::Awake() {
  std::string name = gameObject().name();
  RemoveCloneSuffix(name);
  gameObject().SetName(std::move(name));

  rigidbody.Reset(GetComponent<platform::physics::Rigidbody>());
  if (alwaysKinematic) {
    if (rigidbody) rigidbody->SetKinematic(true);
    // The field is set even without a rigid body, because OnSerializeNetwork then sends the field
    // in the body's place.
    isKinematic = true;
  }

  registry_.Reset(NetworkObjectManager::Instance(engine()));
  if (registry_) {
    registry_->AddProp(*this);
    hearsRemovals_ = true;
    if (HearsEveryPropRemoval()) registry_->OnPropRemove.Add(this, &Prop::OnRegistryPropRemove);
  } else {
    engine().log().Error("prop \"{}\": the scene has no NetworkObjectManager; it is not registered",
                         gameObject().name());
  }

  NetworkView* view = networkView();
  // Only the first element is read; a missing view, an empty list or an element of another type
  // leaves instantiationData unset.
  if (const platform::core::VariantList* data = view ? view->InstantiationData() : nullptr)
    if (!data->empty())
      if (const auto* dict = data->front().TryGet<VariantDict>()) instantiationData = *dict;

  taken.AddChangeListener(this, &Prop::OnTakenChanged);
  if (!findRenders) FindRenders();
  if (view) view->RegisterRpc("OnPropertiesDataChange", this, &Prop::OnPropertiesDataChangeRpc);
}

void Prop::Start() { CheckProperties(); }

void Prop::OnDisable() {
  if (registry_) {
    registry_->RemoveProp(*this);
    if (hearsRemovals_ && HearsEveryPropRemoval()) registry_->OnPropRemove.Remove(this, &Prop::OnRegistryPropRemove);
    hearsRemovals_ = false;
  }
  world::PropCounter::Of(engine()).CountRemoval();
  NetworkBehaviour::OnDisable();
}

void Prop::OnPlayerLeft(const platform::net::Player&) {
  // A prop held by a player who left is freed by its owner (room objects fall
  // back to the master client).
  if (IsMine() && !localTaken && taken.Get()) {
    // The localTaken test spares a prop the local player is holding, which must stay held when
    // someone else leaves. The next state written carries the release to the other clients.
    taken.Set(false);
    CheckProperties();
  }
}

void Prop::OnOwnershipTransferred(NetworkView& view, int32_t) {
  if (&view == networkView()) CheckProperties();
}

void Prop::OnMasterClientChanged(const platform::net::Player&) {
  // A prop whose owner is a player in the room stays with that player.
  NetworkView* view = networkView();
  // Control can have passed to the new master client only when no player in the room matches the
  // owner's number.
  if (view && !network().FindPlayer(view->OwnerActor())) CheckProperties();
}

void Prop::OnSerializeNetwork(platform::net::StateStream& stream, const MessageInfo&) {
  if (stream.IsWriting()) {
    stream.Write(taken.Get());
    // The body's live flag is sent, so a change made directly on the body reaches the others too;
    // isKinematic stands in when there is no body.
    stream.Write(rigidbody ? rigidbody->isKinematic() : isKinematic);
    stream.Write(propertiesData);
    return;
  }
  taken.Set(stream.Read<bool>());
  // The body itself stays kinematic while this client does not own the prop.
  isKinematic = stream.Read<bool>();
  // Passing false applies the data here; true would send a remote call for each state received.
  OnPropertiesDataChange(stream.Read<VariantDict>(), false);
}

// --- holding and outline ---------------------------------------------------------------

void Prop::SetTake(bool value) {
  // localTaken is set first, so it is already right when the listener of taken runs.
  localTaken = value;
  taken.Set(value);
}

void Prop::OnTakenChanged() { ActiveOutLine(taken.Get()); }

void Prop::ActiveOutLine(bool active) {
  for (const auto& ref : renderers) {
    Renderer* renderer = ref.get();
    if (!renderer) continue;
    Outline* outline = renderer->GetComponent<Outline>();
    if (active) {
      if (!outline) outline = &renderer->gameObject().AddComponent<Outline>();
      outline->SetEnabled(true);
    } else if (outline) {
      outline->SetEnabled(false);
    }
  }
}

// Active objects are those whose own flag and every parent's up to the prop
// are on. (The flags, not activeInHierarchy: the prop collects its renderers
// while it is being created, before its children are marked active.)
void Prop::FindRenders() {
  renderers.clear();
  auto active = [this](const platform::engine::GameObject& object) {
    for (const platform::engine::Transform* t = &object.transform(); t; t = t->parent()) {
      // The prop's own flag is tested before the walk stops at it, so an inactive prop yields no
      // renderers, while parents above the prop have no say.
      if (!t->gameObject().activeSelf()) return false;
      if (t == &transform()) return true;
    }
    return true;
  };
  // Inactive children are fetched too, since the flags decide below; objects with a particle
  // system get neither outline nor transparency.
  for (Renderer* renderer : gameObject().GetComponentsInChildren<Renderer>(/*includeInactive=*/true))
    if (active(renderer->gameObject()) && !renderer->GetComponent<platform::scene::ParticleSystem>())
      renderers.emplace_back(renderer);
  findRenders = true;
}

// --- permissions -------------------------------------------------------------------------

void Prop::CheckProperties() {
  if (!rigidbody) return;
  // On other clients isKinematic holds what the owner last streamed, so a client that gains the
  // prop goes on with that state: a frozen prop (true) stays frozen, a loose one (false) starts
  // simulating here.
  if (alwaysKinematic || !IsMine()) rigidbody->SetKinematic(true);
  else rigidbody->SetKinematic(isKinematic);
}

bool Prop::CanGet() {
  if (GameExtensions::IsPrivateMode(engine())) return IsMine();
  return !taken.Get();
}

bool Prop::CanDestroy() { return CanGet(); }

bool Prop::CanSetProperties() { return !GameExtensions::IsPrivateMode(engine()) || IsMine(); }

std::string Prop::GetInfo() {
  std::string info = "Name: " + gameObject().name() + "\n";
  if (NetworkView* view = networkView())
    if (const platform::net::Player* controller = view->Controller()) info += "Owner: " + controller->nickname;
  return info;
}

// --- properties ------------------------------------------------------------------------------

void Prop::OnPropertiesDataChange(const VariantDict& newPropertiesData, bool sync) {
  if (sync) {
    // The call carries false so that the controller applies the data instead of sending it on.
    // Without a view nothing is sent or applied.
    if (NetworkView* view = networkView())
      view->RpcTo("OnPropertiesDataChange", view->ControllerActor(), newPropertiesData, false);
    return;
  }
  if (!findRenders) FindRenders();
  // A missing "Transparent" reads as false, so an empty dictionary makes the renderers visible
  // again.
  bool transparent = GameExtensions::TryGetValue<bool>(newPropertiesData, "Transparent", false);
  for (const auto& ref : renderers)
    if (Renderer* renderer = ref.get(); renderer && !IsWheel(renderer->gameObject().name()))
      renderer->SetEnabled(!transparent);
  // The new dictionary replaces the old one whole: keys it lacks are gone, not merged.
  propertiesData = newPropertiesData;
}

// In a private room only a prop's owner edits it, and the owner applies its
// edits itself: an edit sent by another client is refused.
void Prop::OnPropertiesDataChangeRpc(VariantDict newPropertiesData, bool sync, const MessageInfo& info) {
  if (info.senderActor != network().LocalActor() && GameExtensions::IsPrivateMode(engine())) {
    engine().log().Warning("\"OnPropertiesDataChange\" of \"{}\" from actor {} refused: only its owner edits a prop "
                           "in a private room", gameObject().name(), info.senderActor);
    return;
  }
  // The received sync value is ignored, as passing on true would send the call out again.
  OnPropertiesDataChange(newPropertiesData, false);
}

// --- data dictionaries ---------------------------------------------------------------------

VariantDict Prop::GetRuntimeData() { return VariantDict{{"propertiesData", Variant(propertiesData)}}; }

VariantDict Prop::GetInstantiationData() { return VariantDict{}; }

// Values without a "propertiesData" dictionary leave the prop as it is; an entry of another type
// counts as missing.
void Prop::ApplyRuntimeDictionaryValues(const VariantDict& values) {
  if (const Variant* entry = values.Find("propertiesData"))
    if (const auto* data = entry->TryGet<VariantDict>()) OnPropertiesDataChange(*data, false);
}
