#include "social/ChatManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"

SANDBOX_COMPONENT(ChatManager) { t.Field("destroyTime", &ChatManager::destroyTime).NonNegative(); }

void ChatManager::Awake() {
  Singleton::Awake();
  world::Provide<world::Notices>(*this, *this);
  if (auto* view = networkView()) view->RegisterRpc("PostChatMassage", this, &ChatManager::OnRemoteMessage);
}

std::string ChatManager::ColorString(std::string_view massage, std::string_view color) {
  return "<color=" + std::string(color) + ">" + std::string(massage) + "</color>";
}

void ChatManager::PostChatMassage(const std::string& message, const std::string& clearMessage, bool networkSync,
                                  const platform::net::MessageInfo* info) {
  lines_.push_back(message);
  engine().log().Info("chat: {}", message);
  if (networkSync)
    if (auto* view = networkView()) view->Rpc("PostChatMassage", platform::net::RpcTarget::Others, message, clearMessage, false);
}

void ChatManager::OnRemoteMessage(std::string message, std::string clearMessage, bool,
                                  const platform::net::MessageInfo& info) {
  PostChatMassage(message, clearMessage, false, &info);
}

void ChatManager::PostIsPrivateMessage() { PostChatMassage(ColorString("Is not your object", "red"), "", false); }
void ChatManager::PostMaxPropsMessage() { PostChatMassage(ColorString("Max props", "red"), "", false); }
void ChatManager::PostNoPvPMessage() { PostChatMassage(ColorString("No pvp", "red"), "", false); }

void ChatManager::OnPlayerJoined(const platform::net::Player& player) {
  PostChatMassage(player.nickname + " has joined the game.", "", false);
}

void ChatManager::OnPlayerLeft(const platform::net::Player& player) {
  PostChatMassage(player.nickname + " has left the game.", "", false);
}
