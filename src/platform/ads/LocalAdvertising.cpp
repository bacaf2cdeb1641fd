// Contents: settings | the service | the advert on screen
#include "platform/ads/LocalAdvertising.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "platform/backend/Crypto.h"
#include "platform/backend/NetworkToken.h"
#include "platform/engine/Engine.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Reflect.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasScaler.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace platform::ads {

SANDBOX_COMPONENT(LocalAdvertOverlay) {}

using Behaviour = LocalAdvertisingSettings::Behaviour;
using core::Color;
using core::Vector2;

// --- settings -------------------------------------------------------------------------

bool ParseLocalBehaviour(std::string_view name, Behaviour& out) {
  // Names match exactly, case included; for an unknown name `out` keeps its old value.
  if (name == "local") out = Behaviour::Fill;
  else if (name == "local-fail-init") out = Behaviour::FailInitialisation;
  else if (name == "local-no-fill") out = Behaviour::NoFill;
  else if (name == "local-fail") out = Behaviour::FailMidAdvert;
  else if (name == "local-skip") out = Behaviour::Skip;
  else return false;
  return true;
}

// --- the service ----------------------------------------------------------------------

LocalAdvertising::LocalAdvertising(engine::Engine& engine, LocalAdvertisingSettings settings)
    : engine_(engine), settings_(std::move(settings)), alive_(std::make_shared<bool>(true)) {}

// The overlay's component holds a raw pointer back to this object, so it is cleared here: its
// Update and the close button's click both test it before use. Events still queued by Later lapse
// by themselves once alive_ is released with the other members.
LocalAdvertising::~LocalAdvertising() {
  *alive_ = false;
  // The advert's object may outlive the provider while the engine shuts down.
  if (engine::GameObject* overlay = overlay_.get())
    if (auto* ticker = overlay->GetComponent<LocalAdvertOverlay>()) ticker->provider = nullptr;
}

void LocalAdvertising::Later(std::function<void()> raise) {
  // Only a weak pointer travels with the event. alive_ is the sole owner, so destroying the
  // provider expires it, and `raise`, which uses `this`, is then not run.
  std::weak_ptr<bool> alive = alive_;
  engine_.mainThread().Post([alive, raise = std::move(raise)] {
    if (!alive.expired()) raise();
  });
}

void LocalAdvertising::Initialize() {
  const bool ok = settings_.behaviour != Behaviour::FailInitialisation;
  // initialised_ changes in the queued step together with the event, so adverts stay unready until
  // OnInitialized is about to be raised.
  Later([this, ok] {
    initialised_ = ok;
    OnInitialized.Invoke(ok, ok ? std::string() : std::string("the local advertising provider is set to fail"));
  });
}

bool LocalAdvertising::IsInterstitialReady() const {
  // An advert on screen makes the next one unready, which keeps Open from overwriting the state
  // and references of one still playing.
  return initialised_ && settings_.behaviour != Behaviour::NoFill && !showing_;
}

bool LocalAdvertising::IsRewardedVideoReady() const { return IsInterstitialReady(); }

void LocalAdvertising::ShowInterstitial() {
  if (IsInterstitialReady()) Open(Kind::Interstitial);
}

void LocalAdvertising::ShowRewardedVideo() {
  // An interstitial that is not ready is passed over silently, but a rewarded one is answered with
  // an error, so that a caller waiting for a reward hears an outcome.
  if (!IsRewardedVideoReady()) {
    Later([this] { OnRewardedVideoError.Invoke("no rewarded advert is ready"); });
    return;
  }
  Open(Kind::Rewarded);
  Later([this] { OnRewardedVideoOpened.Invoke(); });
}

void LocalAdvertising::SetUserId(std::string playerId) { userId_ = std::move(playerId); }

bool LocalAdvertising::IsShowing() const { return showing_; }

engine::GameObject* LocalAdvertising::overlay() const { return showing_ ? overlay_.get() : nullptr; }

std::string LocalAdvertising::IssueReceipt() const {
  // Without a secret or a player id there is nothing to sign. The reward event is still raised
  // then, with an empty receipt.
  if (settings_.receiptSecret.empty() || userId_.empty()) return {};
  const int64_t now = settings_.clock ? settings_.clock() : static_cast<int64_t>(std::time(nullptr));
  return backend::IssueAdvertReceipt(settings_.receiptSecret, userId_, backend::crypto::RandomHex(16), now);
}

// Moves the advert on by one frame's time. The half-way endings are tested before the finish, so
// one long frame cannot earn a reward by jumping past both points: with a length of 5 s, a step
// from 2 s to 6 s still ends a failing or skipped advert unrewarded.
void LocalAdvertising::Advance(float seconds) {
  if (!showing_) return;
  elapsed_ += seconds;
  const float length = settings_.closeAfterSeconds;
  const bool rewarded = kind_ == Kind::Rewarded;
  if (settings_.behaviour == Behaviour::FailMidAdvert && elapsed_ >= length * 0.5f) {
    // Taken down before the error is queued, so a listener already finds showing_ false and may
    // ask for another advert. An interstitial ends here without an event.
    TakeDown();
    if (rewarded) Later([this] { OnRewardedVideoError.Invoke("the advert stopped playing"); });
    return;
  }
  if (settings_.behaviour == Behaviour::Skip && elapsed_ >= length * 0.5f) {
    Close();
    return;
  }
  // finished_ latches: elapsed_ stays past the length on later frames, yet the reward is raised
  // once per advert.
  if (!finished_ && elapsed_ >= length) {
    finished_ = true;
    SetCloseVisible(true);
    if (rewarded && settings_.behaviour == Behaviour::Fill) {
      std::string receipt = IssueReceipt();
      Later([this, receipt] { OnRewardReceived.Invoke(receipt); });
    }
  }
  if (ui::Text* countdown = countdown_.get()) {
    // Rounded up, so the last second still reads 1: after 1.2 s of 5 s, 3.8 s are left and the
    // text says 4.
    const int left = static_cast<int>(std::ceil(std::max(0.f, length - elapsed_)));
    countdown->SetText(finished_ ? (rewarded ? "Reward earned" : "")
                                 : fmt::format("{} {}", rewarded ? "Reward in" : "Ends in", left));
  }
}

bool LocalAdvertising::Close() {
  engine::GameObject* button = closeButton_.get();
  // The button's own visibility is the permission to close: hidden until the advert has finished,
  // or shown from the start under Skip.
  if (!showing_ || !button || !button->activeSelf()) return false;
  TakeDown();
  // TakeDown leaves kind_ alone, so it can still be read here.
  if (kind_ == Kind::Rewarded) Later([this] { OnRewardedVideoClosed.Invoke(); });
  return true;
}

// --- the advert on screen -----------------------------------------------------------------

namespace {

ui::RectTransform& RectOf(engine::GameObject& go) { return *go.GetComponent<ui::RectTransform>(); }

ui::Text& Label(engine::Engine& engine, const char* name, ui::RectTransform& parent, std::string text, int size,
                Vector2 position, Vector2 box, Color color, bool bold) {
  engine::GameObject& go = ui::CreateUIObject(engine, name, parent);
  RectOf(go).Place({0.5f, 0.5f}, position, box);
  auto& label = go.AddComponent<ui::Text>();
  label.text = std::move(text);
  label.fontSize = size;
  label.fontStyle = bold ? ui::FontStyle::Bold : ui::FontStyle::Normal;
  label.alignment = ui::TextAnchor::MiddleCenter;
  label.color = color;
  label.raycastTarget = false;
  return label;
}

}  // namespace

// The playing state is reset before any object is built, because the Advance(0) at the end already
// reads it.
void LocalAdvertising::Open(Kind kind) {
  kind_ = kind;
  showing_ = true;
  finished_ = false;
  elapsed_ = 0;
  (kind == Kind::Rewarded ? rewardedShown_ : interstitialsShown_) += 1;

  // Over every canvas of the game, and kept when a scene loads beneath it
  // (an interstitial at a game start plays while the map loads).
  engine::GameObject& root = ui::CreateUIObject(engine_, kOverlayName, nullptr);
  engine_.DontDestroyOnLoad(root);
  auto& canvas = root.AddComponent<ui::Canvas>();
  canvas.sortingOrder = 30000;
  auto& scaler = root.AddComponent<ui::CanvasScaler>();
  scaler.uiScaleMode = ui::ScaleMode::ScaleWithScreenSize;
  scaler.referenceResolution = {1280, 720};
  scaler.matchWidthOrHeight = 1;
  auto& ticker = root.AddComponent<LocalAdvertOverlay>();
  ticker.provider = this;

  // The panel takes every click, so nothing of the game beneath can be used.
  engine::GameObject& panel = ui::CreateUIObject(engine_, "Panel", RectOf(root));
  RectOf(panel).Stretch();
  panel.AddComponent<ui::Image>().color = Color(0.08f, 0.09f, 0.13f, 1);
  ui::RectTransform& area = RectOf(panel);
  const Color gold(1, 0.85f, 0.2f, 1), grey(0.6f, 0.65f, 0.7f, 1);
  Label(engine_, "Title", area, "Advert", 120, {0, 90}, {900, 160}, gold, true);
  Label(engine_, "Note", area, kind == Kind::Rewarded ? "Watch to the end to earn your reward" : "A word from our sponsors",
        26, {0, -10}, {900, 40}, grey, false);
  countdown_.Reset(&Label(engine_, "Countdown", area, "", 34, {0, -80}, {900, 50}, Color::white(), true));

  engine::GameObject& close = ui::CreateUIObject(engine_, "Close", area);
  RectOf(close).Place({1, 1}, {-110, -50}, {180, 60});
  close.AddComponent<ui::Image>().color = Color(0.2f, 0.45f, 0.8f, 1);
  // The click goes through the component's provider pointer rather than a captured `this`, since
  // TakeDown and the destructor clear that pointer while the button may still exist.
  close.AddComponent<ui::Button>().onClick.Add([&ticker] {
    if (ticker.provider) ticker.provider->Close();
  });
  Label(engine_, "Label", RectOf(close), settings_.behaviour == Behaviour::Skip ? "Skip" : "Close", 26, {0, 0},
        {180, 60}, Color::white(), true);
  overlay_.Reset(&root);
  closeButton_.Reset(&close);
  // This and Advance need the references set just above: SetCloseVisible acts on closeButton_, and
  // Advance(0) fills the empty countdown, for instance with "Reward in 5", without waiting for a
  // frame.
  SetCloseVisible(settings_.behaviour == Behaviour::Skip);
  Advance(0);
}

// Ends the advert without raising anything; the callers queue the fitting event. Clearing provider
// before Destroy keeps a last Update or click from reaching this object.
void LocalAdvertising::TakeDown() {
  showing_ = false;
  if (engine::GameObject* overlay = overlay_.get()) {
    if (auto* ticker = overlay->GetComponent<LocalAdvertOverlay>()) ticker->provider = nullptr;
    engine_.Destroy(overlay);
  }
  overlay_.Reset();
  closeButton_.Reset();
  countdown_.Reset();
}

void LocalAdvertising::SetCloseVisible(bool visible) {
  if (engine::GameObject* button = closeButton_.get()) button->SetActive(visible);
}

void LocalAdvertOverlay::Update() {
  if (provider) provider->Advance(engine().time().unscaledDeltaTime);
}

}  // namespace platform::ads
