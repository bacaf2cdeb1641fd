// LocalAdvertising: the advertising service of desktop builds and tests. Its
// advert is our own full-screen placeholder, drawn over everything: the word
// "Advert", a countdown, and a close button that appears once the advert has
// played for `closeAfterSeconds`. A rewarded advert watched to that point
// raises OnRewardReceived with a completion receipt signed with the secret it
// shares with the backend; closing it then raises OnRewardedVideoClosed.
//
// Its behaviour is a setting, so that every branch of the game's advertising
// policy can be tried by hand and in tests:
//   Fill                 adverts are ready and play to their end
//   FailInitialisation   initialising fails; nothing is ever ready
//   NoFill               initialises, but no advert is ever ready
//   FailMidAdvert        an advert stops half-way with an error
//   Skip                 the viewer skips: the close button shows at once and
//                        the advert is closed half-way, before the reward
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ads/AdvertisingService.h"
#include "platform/engine/Component.h"
#include "platform/engine/Object.h"

namespace platform::engine {
class GameObject;
}
namespace platform::ui {
class Button;
class Text;
}

namespace platform::ads {

struct LocalAdvertisingSettings {
  enum class Behaviour { Fill, FailInitialisation, NoFill, FailMidAdvert, Skip };
  Behaviour behaviour = Behaviour::Fill;
  float closeAfterSeconds = 5;  // s of unscaled time an advert plays before it can be closed
  std::string receiptSecret;    // shared with the backend (its advert secret); empty: receipts are empty
  std::function<int64_t()> clock;  // Unix seconds stamped on receipts; empty: the system clock
};

// The program setting's names: "local", "local-fail-init", "local-no-fill",
// "local-fail", "local-skip". False for any other name.
bool ParseLocalBehaviour(std::string_view name, LocalAdvertisingSettings::Behaviour& out);

class LocalAdvertising : public AdvertisingService {
 public:
  // The object the advert is drawn on, at the root, kept over scene loads.
  static constexpr const char* kOverlayName = "[Advert]";

  LocalAdvertising(engine::Engine& engine, LocalAdvertisingSettings settings);
  ~LocalAdvertising() override;

  void Initialize() override;
  bool IsInterstitialReady() const override;
  void ShowInterstitial() override;
  bool IsRewardedVideoReady() const override;
  void ShowRewardedVideo() override;
  void SetUserId(std::string playerId) override;

  bool IsShowing() const;
  // The advert's object while one is on screen (its close button is
  // "Panel/Close"), else null.
  engine::GameObject* overlay() const;
  // What the viewer's click on the close button does; false (and nothing
  // happens) while the button is not shown.
  bool Close();
  // How many adverts of each kind have been shown.
  int interstitialsShown() const { return interstitialsShown_; }
  int rewardedShown() const { return rewardedShown_; }

  // Called each frame by the advert's object, with unscaled seconds.
  void Advance(float seconds);

 private:
  enum class Kind { Interstitial, Rewarded };
  void Open(Kind kind);
  void TakeDown();
  void SetCloseVisible(bool visible);
  std::string IssueReceipt() const;
  // Raises an event between frames, unless this provider is gone by then.
  void Later(std::function<void()> raise);

  engine::Engine& engine_;
  LocalAdvertisingSettings settings_;
  std::shared_ptr<bool> alive_;
  std::string userId_;
  bool initialised_ = false;
  bool showing_ = false;
  Kind kind_ = Kind::Interstitial;
  float elapsed_ = 0;
  bool finished_ = false;
  int interstitialsShown_ = 0;
  int rewardedShown_ = 0;
  engine::Ref<engine::GameObject> overlay_;
  engine::Ref<engine::GameObject> closeButton_;
  engine::Ref<ui::Text> countdown_;
};

// The component on the advert's object that moves its countdown each frame.
class LocalAdvertOverlay : public engine::Component {
 public:
  LocalAdvertising* provider = nullptr;
  void Update() override;
};

}  // namespace platform::ads
