// Emotes: a button per emote in the emotions panel; a press plays the emote on
// the owner and on the other clients' copies, in third person and without
// movement, and the end of the emote's state gives the player back.
#include <string>

#include "platform/scene/Animator.h"
#include "player/Emotions.h"
#include "player/PlayerSync.h"
#include "weapons/WeaponsFixture.h"

namespace weaponstest {
namespace {

class EmotionsTest : public WeaponsTest {
 protected:
  static EmotionsManager* Emotions(Client& c) { return c.engine->FindObjectOfType<EmotionsManager>(); }
  static std::string EmotionState(::PlayerManager& p) {
    auto* a = p.animator.get();
    if (!a) return "";
    auto next = a->GetNextAnimatorStateInfo(PlayerSync::kEmotionLayer);
    return next.name.empty() ? a->GetCurrentAnimatorStateInfo(PlayerSync::kEmotionLayer).name : next.name;
  }
};

TEST_F(EmotionsTest, AnEmotePlaysOnEveryClientHoldsThePlayerAndEndsWithItsState) {
  Client& host = AddClient("host");
  Client& guest = AddClient("guest");
  PublicRoom({&host, &guest});
  EmotionsManager* emotions = Emotions(host);
  ASSERT_NE(emotions, nullptr);
  // Without an account nothing is owned: the panel is empty.
  EXPECT_TRUE(emotions->shown().empty());
  UIController& ui = *UIController::Instance(*host.engine);
  EXPECT_EQ(ui.emotionsPanelRoot->childCount(), 0);

  emotions->SetupEmotion("Dance");
  ASSERT_EQ(ui.emotionsPanelRoot->childCount(), 1);
  auto* entity = ui.emotionsPanelRoot->GetChild(0)->gameObject().GetComponent<EmotionEntity>();
  ASSERT_TRUE(entity && entity->button && entity->emotionName);
  EXPECT_EQ(entity->emotionName->text, "Dance");
  entity->button->onClick.Invoke();

  PlayerEventHandler* events = Events(host);
  EXPECT_EQ(events->PlayerState.Get(), ::PlayerState::Emotion);
  EXPECT_EQ(events->PlayerView.Get(), ::PlayerView::ThirdPerson);
  ::PlayerManager* copy = CopyOf(guest, host);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(RunUntil([&] { return EmotionState(*copy) == "Dance"; }, 50));
  EXPECT_EQ(EmotionState(*Player(host)), "Dance");

  // No walking while it plays.
  const Vector3 start = Player(host)->transform().position();
  host.engine->input().Script().SetAxis(host.engine->time().frameCount + 1, "Vertical", 1);
  Frames(20);
  EXPECT_LT((Player(host)->transform().position() - start).magnitude(), 0.05f);
  host.engine->input().Script().SetAxis(host.engine->time().frameCount + 1, "Vertical", 0);

  // The emote's state ends into the layer's resting state, whose behaviour stands the player up.
  EXPECT_TRUE(RunUntil([&] { return events->PlayerState.Get() == ::PlayerState::Stand; }, 300));
  EXPECT_EQ(EmotionState(*Player(host)), "Empty");
}

}  // namespace
}  // namespace weaponstest
