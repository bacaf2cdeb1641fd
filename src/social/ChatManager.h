// ChatManager: the room's chat, on the session manager's object (it sends its
// remote call through the same network view, id 1).
//
// For now the chat keeps its lines in order (what the chat log would show, with
// their colour markup) and writes each to the log; the overlay, the log window,
// typed lines and head texts come with the chat's own work.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/Singletons.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/StateStream.h"
#include "world/Providers.h"

// It is the engine's world::Notices, so that features below the chat post their notices.
class ChatManager : public Singleton<ChatManager, platform::net::NetworkBehaviour>, public world::Notices {
 public:

  // Shows a line; with networkSync also on every other client. `info` names
  // the sender of a received line (null for local lines).
  void PostChatMassage(const std::string& message, const std::string& clearMessage, bool networkSync,
                       const platform::net::MessageInfo* info = nullptr);
  void PostIsPrivateMessage() override;
  void PostMaxPropsMessage() override;
  // A line for this client only.
  void PostNotice(const std::string& message) override { PostChatMassage(message, "", false); }
  void PostNoPvPMessage();

  // "<color=" + color + ">" + massage + "</color>".
  static std::string ColorString(std::string_view massage, std::string_view color);

  // Every line shown since the scene started, oldest first.
  const std::vector<std::string>& lines() const { return lines_; }

  bool IsOpen = false;
  float destroyTime = 6;  // s a line stays in the overlay

  void Awake() override;
  void OnPlayerJoined(const platform::net::Player& player) override;
  void OnPlayerLeft(const platform::net::Player& player) override;

 private:
  void OnRemoteMessage(std::string message, std::string clearMessage, bool networkSync,
                       const platform::net::MessageInfo& info);

  std::vector<std::string> lines_;
};
