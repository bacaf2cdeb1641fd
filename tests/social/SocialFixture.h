// Clients in rooms (the session tests' fixture) with their in-game interface:
// what the chat overlay, the chat log and the player list show.
#pragma once

#include <string>
#include <vector>

#include "platform/engine/GameObject.h"
#include "platform/ui/Text.h"
#include "platform/ui/UIDriver.h"
#include "session/SessionFixture.h"
#include "social/ChatManager.h"
#include "social/PlayerListManager.h"
#include "ui/UIController.h"

namespace socialtest {

using sessiontest::SessionTest;

class SocialTest : public SessionTest {
 protected:
  using Client = SessionTest::Client;

  static UIController& Ui(Client& c) {
    UIController* ui = UIController::Instance(*c.engine);
    EXPECT_NE(ui, nullptr) << c.name << " has no interface";
    return *ui;
  }
  // The texts of the line objects under a container, in order.
  static std::vector<std::string> Texts(platform::engine::Transform* root) {
    std::vector<std::string> out;
    if (!root) return out;
    for (int i = 0; i < root->childCount(); ++i) {
      platform::engine::GameObject& line = root->GetChild(i)->gameObject();
      if (auto* text = line.GetComponentInChildren<platform::ui::Text>(true)) out.push_back(text->text);
    }
    return out;
  }
  static std::vector<std::string> LogTexts(Client& c) { return Texts(Ui(c).mainChatRoot.get()); }
  static std::vector<std::string> OverlayTexts(Client& c) { return Texts(Ui(c).temporaryChatRoot.get()); }
  // The lines of the chat that came after the first `skip`.
  static std::vector<std::string> LinesAfter(Client& c, size_t skip) {
    const auto& lines = c.chat()->lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(skip, lines.size())), lines.end()};
  }
  static std::string Line(const std::string& nickname, const std::string& text) {
    return ChatManager::ColorString(nickname + ": ", "red") + text;
  }
};

}  // namespace socialtest
