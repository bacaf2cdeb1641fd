/*
 * Gathers helpers for waiting, input, colours, object trees, names, storage paths and room state,
 * which keep nothing between calls. Timer and ChangeOwner are coroutines that wait over frames and
 * then run the caller's callbacks. The room checks read the network client and the custom
 * properties of the room and its players.
 */
#include "foundation/GameExtensions.h"

#include "platform/engine/Application.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"

using platform::core::Color32;
using platform::core::Vector2;
using platform::engine::Engine;
using platform::engine::GameObject;
using platform::engine::Routine;
using platform::engine::RuntimePlatform;
using platform::engine::Transform;
using platform::engine::WaitForSeconds;
using platform::net::NetworkClient;
using platform::net::NetworkView;

// --- timing ------------------------------------------------------------------

Routine GameExtensions::Timer(float time, std::function<void()> action) {
  // The action is a by-value parameter, so it lives in the coroutine's frame and is still there
  // after the wait.
  co_await WaitForSeconds{time};
  if (action) action();
}

// --- input -------------------------------------------------------------------

Vector2 GameExtensions::MouseAxis(Engine& engine) {
  auto& input = engine.input();
  // In touch mode the mouse is a finger and moves no mouse axis: look comes
  // from the on-screen touchpad, as on a phone.
  if (engine.application().isMobilePlatform() || input.mouseAsTouch())
    return {input.GetAxis("Touch X"), input.GetAxis("Touch Y")};
  return {input.GetAxis("Mouse X"), input.GetAxis("Mouse Y")};
}

// --- colours, layers and names ------------------------------------------------------

Color32 GameExtensions::GetColor(std::string_view name) {
  struct Named {
    std::string_view name;
    Color32 color;
  };
  static constexpr Named kColors[] = {
      {"Black", {0, 0, 0, 255}},      {"Red", {218, 51, 64, 255}},   {"Blue", {0, 163, 195, 255}},
      {"Orange", {226, 147, 5, 255}}, {"Green", {47, 195, 0, 255}}, {"Purple", {152, 0, 195, 255}},
  };
  for (const Named& n : kColors)
    if (n.name == name) return n.color;
  // An unknown name, or one in another case such as "red", gives opaque black, the same as
  // "Black".
  return {0, 0, 0, 255};
}

// Sets the object first and then goes down through its children, so the whole subtree ends up on
// the layer.
void GameExtensions::SetLayerRecursively(GameObject& object, int layer) {
  object.SetLayer(layer);
  for (Transform* child : object.transform().children()) SetLayerRecursively(child->gameObject(), layer);
}

std::string GameExtensions::GetFixNameByOrder(std::string_view value) {
  if (value.empty() || value[0] != '[') return std::string(value);
  // "[n]Name" or "[nn]Name"; a shorter text loses what it has.
  size_t prefix = value.size() > 3 && value[3] == ']' ? 4 : 3;
  // "[7]Box" drops three characters and "[12]Box" four, both leaving "Box". For "[7" the cut is
  // limited to the length, giving an empty string, because substr throws when it starts past the
  // end.
  return std::string(value.substr(std::min(prefix, value.size())));
}

// --- storage -------------------------------------------------------------------

std::string GameExtensions::AplicationStorageDirectory(Engine& engine) {
  const auto& app = engine.application();
  std::string folder = app.persistentDataPath().string();
  // Android uses the data path as it is; elsewhere a subfolder and a closing slash are added.
  if (app.platform() == RuntimePlatform::Android) return folder;
  return folder + "/Zorbix/";
}

// --- room state --------------------------------------------------------------------

bool GameExtensions::IsPrivateMode(Engine& engine) {
  // Offline play counts as private and is tested first, so no room property is read for it. In a
  // room without the property the empty default makes the answer false.
  if (engine.Service<NetworkClient>().OfflineMode()) return true;
  return NetworkProperties::GetRoomCustomProperty(engine, PropertiesKeys::GameMode, "") == "Private";
}

bool GameExtensions::CreatorOnServer(Engine& engine) {
  // One player with the flag is enough; a player without the property counts as not being one.
  for (const platform::net::Player* player : engine.Service<NetworkClient>().PlayerList())
    if (NetworkProperties::GetCustomProperty(engine, *player, PropertiesKeys::IsCreator, false)) return true;
  return false;
}

Routine GameExtensions::ChangeOwner(GameObject& object, std::function<void()> OnSuccessful,
                                    std::function<void()> OnNotSuccessful) {
  Engine& engine = object.engine();
  // The object may be destroyed during the wait, so the view is held by a Ref that can be tested
  // each frame, and the object itself is not used once the waiting starts.
  platform::engine::Ref<NetworkView> view(object.GetComponent<NetworkView>());
  auto fail = [&] {
    if (OnNotSuccessful) OnNotSuccessful();
  };
  if (!view) {
    engine.log().Error("ChangeOwner: \"{}\" has no network view", object.name());
    fail();
    co_return;
  }
  if (!view->IsMine()) view->RequestOwnership();
  float waited = 0;
  // Ownership is granted over the network, so it is polled once per frame until it arrives, the
  // view is gone or the time is up. A view that is already ours skips the loop, and OnSuccessful
  // runs without waiting a frame.
  while (view && !view->IsMine() && waited <= kOwnershipWait) {
    waited += engine.time().deltaTime;
    co_await platform::engine::NextFrame();
  }
  // Asked again because the loop also ends on a timeout or a destroyed view; either way just one
  // of the two callbacks runs.
  if (view && view->IsMine()) {
    if (OnSuccessful) OnSuccessful();
  } else {
    fail();
  }
}
