// Private to the networking facility (the game includes NetworkClient.h):
// one client's network views by id, who controls each, the view ids this
// client hands out, and the local copies of network instantiations.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "platform/engine/Engine.h"
#include "platform/net/NetworkView.h"
#include "platform/net/Protocol.h"

namespace platform::net::detail {

class RoomState;

class ViewRegistry {
 public:
  ViewRegistry(engine::Engine& engine, const RoomState& rooms) : engine_(engine), rooms_(rooms) {}

  // False (logged) when another live view holds the id.
  bool Register(NetworkView& view);
  void Unregister(NetworkView& view);
  NetworkView* Find(int32_t viewId) const;
  const std::map<int32_t, NetworkView*>& views() const { return views_; }

  // The owner while it is in the room, otherwise the master client (outside
  // a room: this client).
  int32_t ControllerOf(const NetworkView& view) const;
  bool IsMine(const NetworkView& view) const;

  // --- the room's lifecycle ---------------------------------------------------------
  // A new room: ids start again, scene views are owned by no one.
  void EnterRoom();
  // The room's objects are destroyed; scene views stay, owned by no one again.
  void LeaveRoom();
  // The leaver's own objects go when the room cleans up; what it owned returns
  // to its creator or to the room (the server's rule). The views whose owner
  // changed, in id order.
  std::vector<engine::Ref<NetworkView>> PlayerLeft(int32_t leaver, bool cleanup);
  // The view whose owner changed (null when unknown); scene view owners are
  // kept for views that arrive later.
  NetworkView* OwnershipChanged(int32_t viewId, int32_t owner);

  // --- instantiation ----------------------------------------------------------------
  // The local copy of an instantiation. With `allocate` the view ids are
  // handed out here and `announce` gets the completed instantiation before
  // the copy wakes (so calls its components make arrive after it).
  engine::GameObject* Instantiate(std::string_view templateName, const msg::Instantiation& given,
                                  int32_t creator, bool allocate,
                                  const std::function<void(const msg::Instantiation&)>& announce);

 private:
  int32_t AllocateViewId();
  static engine::GameObject& RootOf(NetworkView& view) { return view.transform().root().gameObject(); }

  engine::Engine& engine_;
  const RoomState& rooms_;
  std::map<int32_t, NetworkView*> views_;
  std::map<int32_t, int32_t> sceneOwners_;  // scene views not owned by the room, by id
  int32_t nextViewSerial_ = 1;
};

}  // namespace platform::net::detail
