#include "player/Emotions.h"

#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/scene/Animator.h"
#include "player/PlayerManager.h"
#include "player/PlayerSync.h"
#include "ui/UIController.h"

SANDBOX_COMPONENT(EmotionEntity) { t.Field("emotionName", &EmotionEntity::emotionName); }
SANDBOX_COMPONENT(EmotionsManager) {
  t.Field("localStoreDatabase", &EmotionsManager::localStoreDatabase);
  t.Field("emotionEntityTemplate", &EmotionsManager::emotionEntityTemplate);
}
SANDBOX_DATA_ASSET(EmotionEndBehaviour) {}

void EmotionEntity::Awake() { button.Reset(gameObject().GetComponent<platform::ui::Button>()); }

// The panel may be hidden when the button is made (its Awake waits until it shows).
void EmotionEntity::Init(const std::string& name, std::function<void()> onClick) {
  if (!button) Awake();
  if (emotionName) emotionName->SetText(name);
  if (button) button->onClick.Add(std::move(onClick));
}

// The local player has spawned before the interface starts (the session
// spawns it, then makes the interface); the owned emotes are those the
// lobby's store found in the inventory, none without an account.
void EmotionsManager::Start() {
  if (localStoreDatabase.empty()) return;
  auto* database = engine().resources().Load<LocalStoreDatabase>(localStoreDatabase.name);
  if (!database) return;
  for (const Old::StoreItem& emote : database->temporyAnimationData) SetupEmotion(emote.name);
}

void EmotionsManager::SetupEmotion(const std::string& name) {
  UIController* ui = UIController::Instance(engine());
  platform::engine::GameObject* prototype = engine().resources().LoadTemplate(emotionEntityTemplate);
  if (!ui || !ui->emotionsPanelRoot || !prototype) {
    engine().log().Warning("emotions: no panel or no button template for \"{}\"", name);
    return;
  }
  platform::engine::GameObject* copy = engine().Instantiate(*prototype, ui->emotionsPanelRoot.get());
  auto* entity = copy ? copy->GetComponent<EmotionEntity>() : nullptr;
  if (!entity) return;
  entity->Init(name, [this, name] { PlayEmotion(name); });
  shown_.push_back(name);
}

void EmotionsManager::PlayEmotion(const std::string& name) {
  for (PlayerManager* player : engine().FindObjectsOfType<PlayerManager>())
    if (player->IsLocal() && player->playerSync) {
      player->playerSync->PlayEmotion(name);
      return;
    }
}

void EmotionEndBehaviour::OnStateEnter(platform::scene::Animator& animator, const platform::scene::AnimatorStateInfo&,
                                       int) {
  if (!playerSync) playerSync.Reset(animator.gameObject().GetComponentInParent<::PlayerSync>());
  if (playerSync) playerSync->OnEndEmotion();
}
