/*
 * Shows chat lines and notices and passes the player's own lines to the other clients. Typed,
 * received and system lines all end in PostChatMassage, which stores the text, builds a fading
 * overlay line with a copy for the log window, and optionally sends an RPC. Received lines come in
 * through OnRemoteMessage, which rebuilds them and posts them without sending again. The overlay
 * and log queues hold references that can go empty when an object is destroyed, so Trim and
 * FadeOut check them before use.
 */
#include "social/ChatManager.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkClient.h"
#include "platform/net/NetworkView.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/LayoutRebuilder.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "social/ChatText.h"
#include "ui/LocalizationText.h"
#include "ui/UIController.h"
#include "player/PlayerManager.h"
#include "world/NetworkObjectManager.h"
#include "world/Prop.h"

using platform::engine::GameObject;
using platform::engine::Ref;
using platform::engine::Routine;

SANDBOX_COMPONENT(ChatManager) {
  t.Field("messageTemplate", &ChatManager::messageTemplate);
  t.Field("destroyTime", &ChatManager::destroyTime).NonNegative();
  t.Field("maxMessageLength", &ChatManager::maxMessageLength).Positive();
  t.Field("maxLogLines", &ChatManager::maxLogLines).Positive();
}

namespace {
constexpr float kFadePerSecond = 1.2f;  // overlay opacity lost per second once a line fades

void SetLineText(GameObject& line, const std::string& message) {
  if (auto* text = line.GetComponentInChildren<platform::ui::Text>(true)) text->SetText(message);
}
}  // namespace

void ChatManager::Awake() {
  Singleton::Awake();
  world::Provide<world::Notices>(*this, *this);
  world::Provide<world::Chat>(*this, *this);
  // The name must match the one used in the Rpc call in PostChatMassage. Without a network view,
  // chat stays local.
  if (auto* view = networkView()) view->RegisterRpc("PostChatMassage", this, &ChatManager::OnRemoteMessage);
}

void ChatManager::Update() {
  if (engine().input().GetButtonDown("Chat")) OpenChat(!IsOpen);
}

// Adds the tag without escaping anything, so player text has to go through PlainText first.
std::string ChatManager::ColorString(std::string_view massage, std::string_view color) {
  return "<color=" + std::string(color) + ">" + std::string(massage) + "</color>";
}

// --- sending and showing ------------------------------------------------------------------

void ChatManager::SendPlayerMessage(const std::string& message) {
  if (message.empty()) return;
  // A '<' could begin a markup tag, so the whole line is refused. Only the sender sees the notice,
  // and the early return leaves the typed text in the field for correction.
  if (message.find('<') != std::string::npos) {
    PostChatMassage(ColorString("IncorrectSymbol (<)", "red"), "", false);
    return;
  }
  std::string text = social::PlainText(message, static_cast<size_t>(maxMessageLength));
  std::string nickname = social::PlainText(network().Nickname());
  // The marked-up form is for display here; the bare text travels beside it, and receivers build
  // their own line from that.
  PostChatMassage(ColorString(nickname + ": ", "red") + text, text, true);
  if (UIController* ui = UIController::Instance(engine()); ui && ui->chatInputField)
    ui->chatInputField->SetTextWithoutNotify("");
}

void ChatManager::PostChatMassage(const std::string& message, const std::string& clearMessage, bool networkSync,
                                  const platform::net::MessageInfo* info) {
  // Stored before the interface is looked up, so the line is kept even when there is nothing to
  // show it on. The oldest lines leave from the front.
  lines_.push_back(message);
  while (lines_.size() > lineLimit()) lines_.pop_front();
  engine().log().Info("chat: {}", message);

  UIController* ui = UIController::Instance(engine());
  if (ui && ui->temporaryChatRoot) {
    if (GameObject* line = CreateOverlayLine(*ui, message)) {
      overlay_.emplace_back(line);
      Trim(overlay_);
      // The routine gets its own reference, because Trim may destroy the line before its fade
      // ends.
      StartRoutine(FadeOut(Ref<GameObject>(line)));
      if (ui->mainChatRoot) {
        // The log needs a separate object, since FadeOut destroys the overlay line. The copy is
        // taken before any fading, while the line is still as it was created.
        GameObject* copy = engine().Instantiate(*line, ui->mainChatRoot.get());
        copy->SetName(line->name());
        log_.emplace_back(copy);
        Trim(log_);
      }
    }
  }

  // The sender already has the line, so it goes to the others only. The last argument is false,
  // and OnRemoteMessage posts with false as well, so a line is not sent round again.
  if (networkSync)
    if (auto* view = networkView())
      view->Rpc("PostChatMassage", platform::net::RpcTarget::Others, message, clearMessage, false);
  // Only received lines carry info, so the message is shown on the sender's player but not on the
  // local one for typed lines.
  if (info) OnChatReceivedMessage(info->senderActor, clearMessage);
  // Runs after the copy has been added, so that the new line counts in the layout.
  if (ui) ScrollLogToBottom(*ui);
}

GameObject* ChatManager::CreateOverlayLine(UIController& ui, const std::string& message) {
  GameObject* prototype = engine().resources().LoadTemplate(messageTemplate);
  // On failure the caller adds neither an overlay line nor a log copy; the text remains in lines_
  // and may still be sent.
  if (!prototype) {
    engine().log().Error("ChatManager: the line template \"{}\" did not load", messageTemplate);
    return nullptr;
  }
  GameObject* line = engine().Instantiate(*prototype, ui.temporaryChatRoot.get());
  SetLineText(*line, message);
  return line;
}

// Waits destroyTime seconds, then lowers the opacity frame by frame and destroys the line. From
// alpha 1 at 1.2 per second this takes about 0.83 s, or 0.02 per frame at 1/60 s. A line without a
// CanvasGroup disappears right after the wait.
Routine ChatManager::FadeOut(Ref<GameObject> line) {
  co_await platform::engine::WaitForSeconds{destroyTime};
  auto* group = line ? line->GetComponent<platform::ui::CanvasGroup>() : nullptr;
  // The line is tested again after each wait and before group is dereferenced, because the raw
  // group pointer does not tell when its object has been destroyed.
  while (group && line && group->alpha > 0) {
    group->alpha -= kFadePerSecond * engine().time().deltaTime;
    if (group->alpha > 0) co_await platform::engine::WaitFrames{1};
  }
  if (line) engine().Destroy(line.get());
  // Removes this line's entry and any that have gone empty, so finished lines do not count towards
  // the limit.
  std::erase_if(overlay_, [&](const Ref<GameObject>& l) { return !l || l.get() == line.get(); });
}

void ChatManager::Trim(std::deque<Ref<GameObject>>& objects) {
  // Empty references go first so that they cannot push out live lines: with a limit of 4 and 5
  // entries, 2 of them empty, 3 remain and nothing is destroyed.
  std::erase_if(objects, [](const Ref<GameObject>& o) { return !o; });
  while (objects.size() > lineLimit()) {
    if (objects.front()) engine().Destroy(objects.front().get());
    objects.pop_front();
  }
}

void ChatManager::ScrollLogToBottom(UIController& ui) {
  // The layout is rebuilt first because the bottom position depends on the content's height, which
  // would otherwise still be without the new line.
  if (ui.mainChatRoot)
    if (auto* rect = ui.mainChatRoot->gameObject().GetComponent<platform::ui::RectTransform>())
      platform::ui::LayoutRebuilder::ForceRebuildLayoutImmediate(*rect);
  if (ui.mainChatScrollRect) ui.mainChatScrollRect->ScrollToBottom();
}

// --- received lines -------------------------------------------------------------------------

// The line shown is made here, from the sender the server stamped and the
// plain text; the marked-up message the sender built is not trusted.
void ChatManager::OnRemoteMessage(std::string, std::string clearMessage, bool,
                                  const platform::net::MessageInfo& info) {
  std::string text = social::PlainText(clearMessage, static_cast<size_t>(maxMessageLength));
  // Checked after PlainText, so a message left with no text by it is dropped as well.
  if (text.empty()) {
    engine().log().Warning("\"PostChatMassage\" from actor {} ignored: no text", info.senderActor);
    return;
  }
  // When the sender is no longer known, the actor number stands in, as in "Player 7".
  std::string nickname =
      social::PlainText(info.sender ? info.sender->nickname : "Player " + std::to_string(info.senderActor));
  PostChatMassage(ColorString(nickname + ": ", "red") + text, text, false, &info);
}

void ChatManager::OnChatReceivedMessage(int32_t id, const std::string& message) {
  NetworkObjectManager* registry = NetworkObjectManager::Instance(engine());
  PlayerManager* player = registry ? registry->GetPlayer(id) : nullptr;
  if (player) player->ShowChatMessage(message);
}

// --- notices --------------------------------------------------------------------------------

void ChatManager::PostIsPrivateMessage() { PostChatMassage(ColorString("Is not your object", "red"), "", false); }
// Like the other notices, this is posted with empty clear text and no sync, so only this client
// sees it.
void ChatManager::PostMaxPropsMessage() { PostChatMassage(ColorString("Max props", "red"), "", false); }
void ChatManager::PostNoPvPMessage() { PostChatMassage(ColorString("No pvp", "red"), "", false); }

void ChatManager::PostWelcomeMessage() {
  PostChatMassage(ColorString(LocalizationText::GetText(engine(), "Welcome to Zorbix Beta"), "white"), "", false);
}

void ChatManager::OnPlayerJoined(const platform::net::Player& player) {
  PostChatMassage(social::PlainText(player.nickname) + " has joined the game.", "", false);
}

void ChatManager::OnPlayerLeft(const platform::net::Player& player) {
  PostChatMassage(social::PlainText(player.nickname) + " has left the game.", "", false);
}

// --- the log window -------------------------------------------------------------------------

void ChatManager::OpenChat(bool active) {
  // Set before the interface check, so the state toggles even when there is no interface to
  // update.
  IsOpen = active;
  UIController* ui = UIController::Instance(engine());
  if (!ui) return;
  // The overlay and the log window take turns: opening one hides the other.
  if (ui->temporaryChatRoot) ui->temporaryChatRoot->gameObject().SetActive(!active);
  if (ui->mainChat) ui->mainChat->gameObject().SetActive(active);
  if (ui->chatInputField) {
    ui->chatInputField->gameObject().SetActive(active);
    if (active) {
      // The Return that sends the line belongs to the field, not to the "Chat"
      // button; the sent line closes the log.
      if (!submitHooked_) {
        // The handler is added on the first opening only; adding it each time would pile up calls
        // to OpenChat(false) on a single submit.
        submitHooked_ = true;
        ui->chatInputField->onSubmit.Add([this](const std::string&) { OpenChat(false); });
      }
      ui->chatInputField->SetCharacterLimit(maxMessageLength);
      ui->chatInputField->ActivateInputField();
    }
  }
  // Done last, once the window is active, so that it opens at the newest line.
  if (active) ScrollLogToBottom(*ui);
}
