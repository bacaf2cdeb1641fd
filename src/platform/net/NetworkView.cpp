/*
 * Keeps a networked object's identity registered with the client, finds the components it streams
 * and hands incoming remote calls to handlers. Awake settles the id, resolves the observed entries
 * and then registers. registered_ records whether the client accepted the view, so that SetViewID
 * and OnDestroy unregister just what was registered. Ownership questions and outgoing calls go
 * straight to NetworkClient, while incoming calls arrive through InvokeRpc.
 */
#include "platform/net/NetworkView.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"

SANDBOX_ENUM(platform::net::OwnershipOption, "Fixed", "Takeover", "Request");

namespace platform::net {

void NetworkView::Reflect(engine::TypeBuilder<NetworkView>& t) {
  // Zero means no fixed id: Awake then leaves net.viewId as it is, and Register does nothing while
  // that is zero too.
  t.Field("viewId", &NetworkView::sceneViewId).Range(0, kViewIdsPerActor - 1);
  t.Field("ownership", &NetworkView::ownership);
  t.Field("observed", &NetworkView::observed);
  t.CopyOnly(&NetworkView::net);
}

SANDBOX_COMPONENT(NetworkView) { NetworkView::Reflect(t); }

NetworkClient& NetworkView::client() const { return engine().Service<NetworkClient>(); }

void NetworkView::Awake() {
  // An id given before waking wins over the template's: with net.viewId 7 and sceneViewId 5 the
  // view stays 7.
  if (net.viewId == 0 && sceneViewId != 0) net.viewId = sceneViewId;
  // Resolved before registering, so the client is handed a view whose observed list is already
  // filled.
  ResolveObserved();
  Register();
}

void NetworkView::OnDestroy() {
  if (registered_) client().UnregisterView(*this);
  registered_ = false;
}

void NetworkView::Register() {
  // A view without an id stays unregistered until SetViewID gives it one.
  if (registered_ || net.viewId == 0) return;
  registered_ = client().RegisterView(*this);
}

void NetworkView::SetViewID(int32_t id) {
  // The same id on an unregistered view goes on, so that registration is tried again.
  if (id == net.viewId && registered_) return;
  // Unregistered while net.viewId still holds the old id. An id of 0 then leaves the view
  // unregistered.
  if (registered_) client().UnregisterView(*this);
  registered_ = false;
  net.viewId = id;
  Register();
}

namespace {
bool IsOfType(const engine::Component& c, std::string_view name) {
  for (const engine::ComponentType* t = c.type(); t; t = t->Base())
    if (t->name == name) return true;
  return false;
}
}  // namespace

void NetworkView::ResolveObserved() {
  for (const std::string& entry : observed) {
    // Split at the last colon: "Arm/Hand:Grip" looks for Grip on the child Arm/Hand, and plain
    // "Grip" looks on the view's own object.
    size_t colon = entry.rfind(':');
    std::string_view path = colon == std::string::npos ? std::string_view() : std::string_view(entry).substr(0, colon);
    std::string_view typeName = colon == std::string::npos ? std::string_view(entry) : std::string_view(entry).substr(colon + 1);
    engine::Transform* at = path.empty() ? &transform() : transform().Find(path);
    engine::Component* found = nullptr;
    if (at)
      for (const auto& c : at->gameObject().components())
        if (IsOfType(*c, typeName)) {
          // The first match in component order wins, so a second component of the same type on
          // that object can't be named by an entry.
          found = c.get();
          break;
        }
    if (!found) {
      engine().log().Error("network view of \"{}\": observed component \"{}\" not found", gameObject().name(), entry);
      continue;
    }
    if (!dynamic_cast<NetworkObserved*>(found)) {
      engine().log().Error("network view of \"{}\": observed component \"{}\" has no state stream",
                           gameObject().name(), entry);
      continue;
    }
    observedComponents.emplace_back(found);
  }
}

int32_t NetworkView::ControllerActor() const { return client().ControllerOf(*this); }
const Player* NetworkView::Owner() const { return client().FindPlayer(net.owner); }
const Player* NetworkView::Controller() const { return client().FindPlayer(ControllerActor()); }
bool NetworkView::IsMine() const { return client().IsMine(*this); }
void NetworkView::RequestOwnership() { client().RequestOwnership(*this); }
void NetworkView::TransferOwnership(int32_t actorNumber) { client().TransferOwnership(*this, actorNumber); }

void NetworkView::RegisterRpc(std::string name, engine::Component* owner, RpcHandler handler) {
  handlers_.push_back({std::move(name), engine::Ref<engine::Component>(owner), std::move(handler)});
}

void NetworkView::UnregisterRpcs(const engine::Component* owner) {
  // Removes the owner's handlers under every name at once.
  std::erase_if(handlers_, [owner](const Handler& h) { return h.owner.get() == owner; });
}

bool NetworkView::HasRpc(std::string_view name) const {
  // Handlers of a destroyed owner stay in the list but don't count.
  for (const auto& h : handlers_)
    if (h.name == name && h.owner) return true;
  return false;
}

void NetworkView::RpcWithArgs(std::string_view name, RpcTarget target, core::VariantList args) {
  client().SendRpc(*this, name, target, std::nullopt, std::move(args));
}

void NetworkView::RpcToWithArgs(std::string_view name, int32_t actorNumber, core::VariantList args) {
  client().SendRpc(*this, name, RpcTarget::Others, actorNumber, std::move(args));
}

bool NetworkView::InvokeRpc(std::string_view name, const core::VariantList& args, const MessageInfo& info) {
  // A handler may register or drop handlers; the ones found now are called.
  std::vector<std::pair<engine::Ref<engine::Component>, RpcHandler>> matching;
  for (const auto& h : handlers_)
    if (h.name == name && h.owner) matching.emplace_back(h.owner, h.fn);
  // The owner is tested again because an earlier handler in this loop may have destroyed it.
  for (auto& [owner, fn] : matching)
    if (owner) fn(args, info);
  return !matching.empty();
}

// A mismatch ends here, in the log: InvokeRpc still returns true for it, since a handler of that
// name was found.
void NetworkView::ReportBadCall(const std::string& name, const std::string& error) {
  engine().log().Error("remote call \"{}\" on view {} of \"{}\": {}; not made", name, net.viewId,
                       gameObject().name(), error);
}

}  // namespace platform::net
