// ChatManager: the room's chat, on the session manager's object (it sends its
// remote call through the same network view, id 1).
//
// Typed lines go to every other client, which shows them in its chat and over
// the sender's head; the game posts short local notices (join and leave, the
// prop limit, refused actions, the welcome line, game-money grants). A new
// line shows in the overlay for `destroyTime` seconds and then fades; every
// line is also kept in the chat log, which the "Chat" button opens and closes.
// The overlay, the log window and the typing field belong to the in-game
// interface (UIController); without it the chat still keeps its lines.
//
// A received line is rebuilt here from the sender the networking server
// stamps and the plain typed text, cut to `maxMessageLength` characters and
// with its markup made plain (ChatText.h): the markup a peer sends is never
// shown. The log and the overlay keep at most `maxLogLines` lines each.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "foundation/Singletons.h"
#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"
#include "platform/net/NetworkBehaviour.h"
#include "platform/net/StateStream.h"
#include "world/Providers.h"

class UIController;

// It is the engine's world::Notices, so that features below the chat post
// their notices, and its world::Chat, for the interface's typing field.
class ChatManager : public Singleton<ChatManager, platform::net::NetworkBehaviour>,
                    public world::Notices,
                    public world::Chat {
 public:
  bool IsOpen = false;  // the chat log is open
  std::string messageTemplate = "UI/ChatLine";  // one line: a text with a canvas group
  float destroyTime = 6;        // s a line stays in the overlay before it fades
  int32_t maxMessageLength = 128;  // characters of a typed or received line
  int32_t maxLogLines = 100;       // lines the log (and the overlay) keep

  // The local player's typed line: refused with a notice when it holds "<",
  // otherwise shown here after the nickname and sent to the others.
  void SendPlayerMessage(const std::string& message) override;
  // Shows a line; with networkSync also on every other client. `info` names
  // the sender of a received line (null for local lines), whose head then
  // shows `clearMessage`.
  void PostChatMassage(const std::string& message, const std::string& clearMessage, bool networkSync,
                       const platform::net::MessageInfo* info = nullptr);
  void PostIsPrivateMessage() override;
  void PostMaxPropsMessage() override;
  void PostNoPvPMessage();
  // A line for this client only.
  void PostNotice(const std::string& message) override { PostChatMassage(message, "", false); }
  // The localised welcome line (when the local player has spawned).
  void PostWelcomeMessage();

  void OpenChat(bool active);
  // Shows a received line over the head of the player with actor number `id`.
  void OnChatReceivedMessage(int32_t id, const std::string& message);

  // "<color=" + color + ">" + massage + "</color>".
  static std::string ColorString(std::string_view massage, std::string_view color);

  // The lines of the log, oldest first.
  const std::deque<std::string>& lines() const { return lines_; }
  // The lines now in the overlay (fading ones included).
  size_t overlayLineCount() const { return overlay_.size(); }

  void Awake() override;
  void Update() override;
  void OnPlayerJoined(const platform::net::Player& player) override;
  void OnPlayerLeft(const platform::net::Player& player) override;

 private:
  bool submitHooked_ = false;  // the typing field's submit closes the log
  void OnRemoteMessage(std::string message, std::string clearMessage, bool networkSync,
                       const platform::net::MessageInfo& info);
  platform::engine::GameObject* CreateOverlayLine(UIController& ui, const std::string& message);
  platform::engine::Routine FadeOut(platform::engine::Ref<platform::engine::GameObject> line);
  void ScrollLogToBottom(UIController& ui);
  size_t lineLimit() const { return maxLogLines > 0 ? static_cast<size_t>(maxLogLines) : 1; }
  // Drops the oldest entries past the limit (their objects are destroyed).
  void Trim(std::deque<platform::engine::Ref<platform::engine::GameObject>>& objects);

  std::deque<std::string> lines_;
  std::deque<platform::engine::Ref<platform::engine::GameObject>> overlay_;
  std::deque<platform::engine::Ref<platform::engine::GameObject>> log_;
};
