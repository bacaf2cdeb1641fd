/*
 * Maps view ids to registered views and derives from the room state which client controls each.
 * Identity and ownership sit in each view's own net state, while owners of scene views are also
 * remembered by id, so that a view registered later still gets its owner. Instantiate hands out
 * ids and stamps them on a copy before it wakes; Register then has an id to file the view under.
 * EnterRoom, PlayerLeft and LeaveRoom reset or pass on ownership as the room changes.
 */
#include "platform/net/ClientViewRegistry.h"

#include "platform/net/ClientRoomState.h"

namespace platform::net::detail {

using engine::GameObject;

bool ViewRegistry::Register(NetworkView& view) {
  int32_t id = view.ViewID();
  // An entry already there is left alone, so the first holder keeps the id; registering the same
  // view twice finds itself and succeeds.
  auto [it, added] = views_.emplace(id, &view);
  if (!added && it->second != &view) {
    engine_.log().Error("view id {} of \"{}\" is already used by \"{}\"; the second view is not networked", id,
                        view.gameObject().name(), it->second->gameObject().name());
    return false;
  }
  // An ownership change may have come before this view did, so the remembered owner is applied
  // now; no entry means the room owns it.
  if (view.IsSceneView()) {
    auto owner = sceneOwners_.find(id);
    view.net.owner = owner == sceneOwners_.end() ? kRoomActor : owner->second;
  }
  return true;
}

void ViewRegistry::Unregister(NetworkView& view) {
  auto it = views_.find(view.ViewID());
  // A view refused by Register carries the same id as the holder, so its removal must not erase
  // the holder's entry.
  if (it != views_.end() && it->second == &view) views_.erase(it);
}

NetworkView* ViewRegistry::Find(int32_t viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second;
}

int32_t ViewRegistry::ControllerOf(const NetworkView& view) const {
  const auto& room = rooms_.room();
  if (!room) return rooms_.LocalPlayer().actorNumber;
  int32_t owner = view.net.owner;
  // An owner that is no longer among the players counts for nothing: with players 1 and 2 and
  // master 1, a view owned by 3 is controlled by 1.
  if (owner != kRoomActor && room->players.count(owner)) return owner;
  return room->masterActor;
}

bool ViewRegistry::IsMine(const NetworkView& view) const {
  return !rooms_.room() || ControllerOf(view) == rooms_.LocalPlayer().actorNumber;
}

// --- the room's lifecycle ---------------------------------------------------------------

void ViewRegistry::EnterRoom() {
  nextViewSerial_ = 1;
  sceneOwners_.clear();
  for (auto& [id, view] : views_)
    if (view->IsSceneView()) view->net.owner = kRoomActor;
}

void ViewRegistry::LeaveRoom() {
  // Roots go into a set, so an object with several views is destroyed once, and only after the
  // loop has finished with the map.
  std::set<GameObject*> doomed;
  for (auto& [id, view] : views_) {
    if (view->net.instantiated) doomed.insert(&RootOf(*view));
    else view->net.owner = kRoomActor;
  }
  for (GameObject* go : doomed) engine_.Destroy(go);
  sceneOwners_.clear();
}

std::vector<engine::Ref<NetworkView>> ViewRegistry::PlayerLeft(int32_t leaver, bool cleanup) {
  std::set<GameObject*> doomed;
  if (cleanup)
    for (auto& [id, view] : views_)
      if (view->net.instantiated && !view->net.roomObject && view->net.creator == leaver)
        doomed.insert(&RootOf(*view));
  for (GameObject* go : doomed) engine_.Destroy(go);

  std::vector<engine::Ref<NetworkView>> changed;
  for (auto& [id, view] : views_) {
    if (view->net.owner != leaver || doomed.count(&RootOf(*view))) continue;
    // The room state must have dropped the leaver by now, or an object it created would go back to
    // it. A view created by 3 and owned by leaver 2 returns to 3 if 3 is still here, else to the
    // room.
    bool backToCreator = view->net.instantiated && !view->net.roomObject && rooms_.FindPlayer(view->net.creator);
    view->net.owner = backToCreator ? view->net.creator : kRoomActor;
    changed.emplace_back(view);
  }
  std::erase_if(sceneOwners_, [&](const auto& entry) { return entry.second == leaver; });
  return changed;
}

NetworkView* ViewRegistry::OwnershipChanged(int32_t viewId, int32_t owner) {
  NetworkView* view = Find(viewId);
  if (!view || view->IsSceneView()) {
    // An unknown view is recognised as a scene view by its id: AllocateViewId starts at
    // kViewIdsPerActor + 1, so lower ids are never handed out there. Room ownership is the default
    // and needs no entry.
    if (viewId > 0 && viewId < kViewIdsPerActor) {
      if (owner == kRoomActor) sceneOwners_.erase(viewId);
      else sceneOwners_[viewId] = owner;
    }
  }
  if (view) view->net.owner = owner;
  return view;
}

// --- instantiation ------------------------------------------------------------------------

// Each copy's views are given their identity before the copy wakes, so every
// component of it sees its view id, owner and instantiation data from its
// first hook on; the template itself is never touched.
GameObject* ViewRegistry::Instantiate(std::string_view templateName, const msg::Instantiation& given,
                                      int32_t creator, bool allocate,
                                      const std::function<void(const msg::Instantiation&)>& announce) {
  GameObject* prototype = engine_.resources().LoadTemplate(templateName);
  if (!prototype) return nullptr;
  std::vector<NetworkView*> views = prototype->GetComponentsInChildren<NetworkView>(true);
  if (views.empty()) {
    engine_.log().Error("template \"{}\" has no network view; not instantiated", templateName);
    return nullptr;
  }
  msg::Instantiation what = given;
  if (allocate) {
    what.viewIds.clear();
    what.ownership.clear();
    for (NetworkView* v : views) {
      // The ids are not in the map until the copy registers, so those of one call differ because
      // the serial moves on, not because of the map lookup.
      int32_t id = AllocateViewId();
      if (id == 0) {
        engine_.log().Error("Instantiate(\"{}\"): no free view id", templateName);
        // Nothing has been announced or created at this point, so giving up leaves only the serial
        // advanced.
        return nullptr;
      }
      what.viewIds.push_back(id);
      what.ownership.push_back(static_cast<uint8_t>(v->ownership));
    }
    if (announce) announce(what);
  } else if (what.viewIds.size() != views.size()) {
    // A mismatch does not stop the copy: views beyond the given ids get id 0, and surplus ids are
    // ignored.
    engine_.log().Warning("template \"{}\" has {} network views, the instantiation {}", templateName, views.size(),
                          what.viewIds.size());
  }
  auto identify = [&](GameObject& copy) {
    // Ids are matched to views by position, so the copy has to list its views in the same order as
    // the template.
    std::vector<NetworkView*> copies = copy.GetComponentsInChildren<NetworkView>(true);
    for (size_t i = 0; i < copies.size(); ++i) {
      NetworkView::NetState& s = copies[i]->net;
      s.viewId = i < what.viewIds.size() ? what.viewIds[i] : 0;
      s.owner = what.roomObject ? kRoomActor : creator;
      s.creator = creator;
      s.roomObject = what.roomObject;
      s.instantiated = true;
      if (const auto* list = what.data.TryGet<core::VariantList>()) s.data = *list;
      else s.data.reset();
      s.templateName = std::string(templateName);
    }
  };
  return engine_.Instantiate(*prototype, what.position, what.rotation, nullptr, identify);
}

int32_t ViewRegistry::AllocateViewId() {
  // Offline (actor -1) there is no one to collide with; actor 1's range serves.
  int32_t localActor = rooms_.LocalPlayer().actorNumber;
  int32_t rangeActor = localActor == kOfflineActor ? 1 : localActor;
  if (rangeActor <= 0 || rangeActor > kMaxActorNumber) return 0;
  for (int32_t tries = 1; tries < kViewIdsPerActor; ++tries) {
    int32_t id = rangeActor * kViewIdsPerActor + nextViewSerial_;
    // Runs through 1 to kViewIdsPerActor - 1 and back to 1, never 0, so an id cannot slide into
    // the next actor's range. Ids still held are passed over, and after one full round the result
    // is 0, meaning none.
    nextViewSerial_ = nextViewSerial_ % (kViewIdsPerActor - 1) + 1;
    if (!views_.count(id)) return id;
  }
  return 0;
}

}  // namespace platform::net::detail
