// Emotions: the emotes a player owns, as buttons of the interface's emotions
// panel; a press plays the emote on every client (PlayerSync::PlayEmotion),
// in third person and without movement until the body's animation controller
// leaves the emote.
//
// An emote's name is the name of its store item and of the animation state
// that plays it (the controller's "Emotions" layer). EmotionEndBehaviour sits
// on the states the layer returns to after an emote; entering one ends the
// emotion on the owner's copy.
//
// Contents: EmotionEntity | EmotionsManager | EmotionEndBehaviour
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backend/LocalStoreDatabase.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/scene/AnimatorController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"

class PlayerSync;

// One button of the emotions panel.
class EmotionEntity : public platform::engine::Component {
 public:
  platform::engine::Ref<platform::ui::Text> emotionName;
  platform::engine::Ref<platform::ui::Button> button;

  void Awake() override;
  void Init(const std::string& name, std::function<void()> onClick);
};

class EmotionsManager : public platform::engine::Component {
 public:
  // Its temporyAnimationData: the owned emotes (filled by the lobby's store), in the panel's order.
  platform::engine::AssetRef<LocalStoreDatabase> localStoreDatabase{LocalStoreDatabase::kAssetName};
  std::string emotionEntityTemplate = "UI/EmotionEntity";  // the button template

  void Start() override;
  // A button for `name` in the interface's emotions panel.
  void SetupEmotion(const std::string& name);
  // Plays `name` on the local player (and on every other client).
  void PlayEmotion(const std::string& name);
  const std::vector<std::string>& shown() const { return shown_; }

 private:
  std::vector<std::string> shown_;
};

class EmotionEndBehaviour : public platform::scene::StateMachineBehaviour {
 public:
  void OnStateEnter(platform::scene::Animator& animator, const platform::scene::AnimatorStateInfo& state,
                    int layerIndex) override;

 private:
  platform::engine::Ref<::PlayerSync> playerSync;
};
