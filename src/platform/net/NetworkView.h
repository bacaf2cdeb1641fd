// NetworkView: the component that makes a scene object networked. It has a
// 32-bit view id, an owner (the player it belongs to, or the room) and a
// controller (the owner while it is in the room, otherwise the master client),
// an ownership option, the components whose state it streams, and the remote
// calls its object answers.
//
// Template fields:
//   "viewId"     scene views only: the fixed id (1..99999), the same on every client
//   "ownership"  "Fixed" | "Takeover" | "Request"
//   "observed"   the components streamed, in order, each implementing NetworkObserved:
//                "TypeName" on the view's object, or "Child/Path:TypeName" below it
//                (a type matches its registered name or the name of a base)
//
// Remote calls: components register handlers by name (usually in Awake):
//
//   view->RegisterRpc("SyncSignal", this, &WireComponent::SyncSignalRpc);
//   void SyncSignalRpc(bool value, const MessageInfo& info);   // info is optional
//   view->Rpc("SyncSignal", RpcTarget::Master, true);
//   view->RpcTo("KickPlayer", actorNumber);
//
// Arguments must arrive with exactly the parameter types (an int is not a
// float); a call that does not fit is logged and not made. Parameters may be
// any Variant type, core::Variant itself, std::optional<core::VariantList>
// (a list or null) and enums (sent as 32-bit integers).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/net/Codec.h"
#include "platform/net/StateStream.h"
#include "platform/net/Types.h"

namespace platform::engine {
template <class T>
class TypeBuilder;
}  // namespace platform::engine

namespace platform::net {

class NetworkClient;

namespace detail {
class ViewRegistry;
class StreamWriter;

template <class T>
using Plain = std::remove_cvref_t<T>;

template <class T>
core::Variant ToVariant(T&& value) {
  if constexpr (std::is_enum_v<Plain<T>>) return core::Variant(static_cast<int32_t>(value));
  else if constexpr (std::is_same_v<Plain<T>, std::optional<core::VariantList>>)
    return value ? core::Variant(*value) : core::Variant();
  else return core::Variant(std::forward<T>(value));
}

// Reads one argument of exactly type T; false when the value holds another type.
template <class T>
bool FromVariant(const core::Variant& v, T& out) {
  if constexpr (std::is_same_v<T, core::Variant>) {
    out = v;
    return true;
  } else if constexpr (std::is_same_v<T, std::optional<core::VariantList>>) {
    if (v.IsNull()) {
      out.reset();
      return true;
    }
    if (const auto* list = v.TryGet<core::VariantList>()) {
      out = *list;
      return true;
    }
    return false;
  } else if constexpr (std::is_enum_v<T>) {
    const auto* i = v.TryGet<int32_t>();
    if (i) out = static_cast<T>(*i);
    return i != nullptr;
  } else {
    const T* p = v.TryGet<T>();
    if (p) out = *p;
    return p != nullptr;
  }
}

template <class... A>
struct RpcSignature {
  static constexpr size_t arity = sizeof...(A);
  static constexpr bool withInfo =
      arity > 0 && std::is_same_v<Plain<std::tuple_element_t<(arity > 0 ? arity - 1 : 0), std::tuple<A..., void*>>>,
                                  MessageInfo>;
  static constexpr size_t count = withInfo ? arity - 1 : arity;
};

// Calls `method` with `args` converted to its parameter types; on a mismatch
// returns false with `error` saying which argument.
template <class C, class... A>
bool InvokeTyped(C* self, void (C::*method)(A...), const core::VariantList& args, const MessageInfo& info,
                 std::string& error) {
  using Sig = RpcSignature<A...>;
  if (args.size() != Sig::count) {
    error = "expected " + std::to_string(Sig::count) + " arguments, got " + std::to_string(args.size());
    return false;
  }
  return [&]<size_t... I>(std::index_sequence<I...>) {
    [[maybe_unused]] std::tuple<Plain<std::tuple_element_t<I, std::tuple<A...>>>...> values;
    [[maybe_unused]] size_t bad = 0;
    bool ok = ((FromVariant(args[I], std::get<I>(values)) || (bad = I + 1, false)) && ...);
    if (!ok) {
      error = "argument " + std::to_string(bad) + " is " + args[bad - 1].typeName() + ", not the expected type";
      return false;
    }
    if constexpr (Sig::withInfo) (self->*method)(std::get<I>(values)..., info);
    else (self->*method)(std::get<I>(values)...);
    return true;
  }(std::make_index_sequence<Sig::count>{});
}

}  // namespace detail

class NetworkView : public engine::Component {
 public:
  // --- template fields ------------------------------------------------------------
  int32_t sceneViewId = 0;
  OwnershipOption ownership = OwnershipOption::Fixed;
  std::vector<std::string> observed;
  // The streamed components: those named in `observed`, found when the view
  // wakes, and any that code adds.
  std::vector<engine::Ref<engine::Component>> observedComponents;

  // --- identity and ownership ------------------------------------------------------
  int32_t ViewID() const { return net.viewId; }
  // Gives a scene view its id (e.g. the session manager's fixed id 1).
  void SetViewID(int32_t id);
  bool IsSceneView() const { return !net.instantiated; }
  bool IsRoomObject() const { return net.roomObject; }
  // The owner's actor number; 0 when the room owns it (room objects, scene views).
  int32_t OwnerActor() const { return net.owner; }
  int32_t CreatorActor() const { return net.creator; }
  // The owner while it is in the room, otherwise the master client.
  int32_t ControllerActor() const;
  const Player* Owner() const;
  const Player* Controller() const;
  // This client controls the view (always true outside a room and offline).
  bool IsMine() const;

  // Asks the server for ownership (see OwnershipOption); granted or not,
  // the answer arrives as a callback. Nothing happens when already the owner.
  void RequestOwnership();
  // Only the controller can give the view away (to a player or to the room, 0).
  void TransferOwnership(int32_t actorNumber);

  // --- instantiation -----------------------------------------------------------------
  // The caller's instantiation data; null when none was given (and for scene views).
  const core::VariantList* InstantiationData() const { return net.data ? &*net.data : nullptr; }
  const std::string& TemplateName() const { return net.templateName; }

  // --- remote calls --------------------------------------------------------------------
  using RpcHandler = std::function<void(const core::VariantList& args, const MessageInfo& info)>;

  // Handlers of one name run in the order they were registered; a handler's
  // owner that is destroyed stops receiving calls.
  void RegisterRpc(std::string name, engine::Component* owner, RpcHandler handler);
  template <class C, class... A>
  void RegisterRpc(std::string name, C* owner, void (C::*method)(A...));
  void UnregisterRpcs(const engine::Component* owner);
  bool HasRpc(std::string_view name) const;

  template <class... A>
  void Rpc(std::string_view name, RpcTarget target, A&&... args) {
    RpcWithArgs(name, target, core::VariantList{detail::ToVariant(std::forward<A>(args))...});
  }
  template <class... A>
  void RpcTo(std::string_view name, int32_t actorNumber, A&&... args) {
    RpcToWithArgs(name, actorNumber, core::VariantList{detail::ToVariant(std::forward<A>(args))...});
  }
  void RpcWithArgs(std::string_view name, RpcTarget target, core::VariantList args);
  void RpcToWithArgs(std::string_view name, int32_t actorNumber, core::VariantList args);

  // Runs the handlers of `name`; false when there is none. Used by the client.
  bool InvokeRpc(std::string_view name, const core::VariantList& args, const MessageInfo& info);

  // --- hooks ---------------------------------------------------------------------------
  void Awake() override;
  void OnDestroy() override;

  static void Reflect(engine::TypeBuilder<NetworkView>& t);

 private:
  // The bookkeeping below is the networking facility's own.
  friend class NetworkClient;
  friend class detail::ViewRegistry;
  friend class detail::StreamWriter;

  // The networked identity, given by the client to each copy before it wakes
  // (a live copy copies it) and kept up to date with the room's.
  struct NetState {
    int32_t viewId = 0;
    int32_t owner = kRoomActor;
    int32_t creator = kRoomActor;
    bool roomObject = false;
    bool instantiated = false;
    std::optional<core::VariantList> data;
    std::string templateName;
  };
  NetState net;

  // The stream bytes last sent, to skip unchanged ones; empty forces a send.
  Bytes lastSentStream;
  // Refreshes of the unchanged stream still to send (see streamRefreshSeconds).
  int refreshesLeft = 0;
  bool warnedStream = false;  // a stream problem of this view was logged

  NetworkClient& client() const;
  void Register();
  void ResolveObserved();
  void ReportBadCall(const std::string& name, const std::string& error);

  struct Handler {
    std::string name;
    engine::Ref<engine::Component> owner;
    RpcHandler fn;
  };
  std::vector<Handler> handlers_;
  bool registered_ = false;
};

// --- template definitions -------------------------------------------------------------

template <class C, class... A>
void NetworkView::RegisterRpc(std::string name, C* owner, void (C::*method)(A...)) {
  RegisterRpc(name, owner, [this, owner, method, name](const core::VariantList& args, const MessageInfo& info) {
    std::string error;
    if (!detail::InvokeTyped(owner, method, args, info, error)) ReportBadCall(name, error);
  });
}

}  // namespace platform::net
