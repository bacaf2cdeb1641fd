/*
 * Takes damage from a hit body part to the owner's health, and from there to the player's events.
 * A HitBox scales the hit and hands it to PlayerHealth, which applies it directly on the owner's
 * copy or sends it there, where it is checked before use. Applying damage may raise the death
 * event and restarts the regeneration routine. Whether the player is dead is not stored here: it
 * is read from PlayerManager, which sets it while handling the death event.
 */
#include "player/PlayerHealth.h"

#include <cmath>
#include <string>

#include "foundation/NetworkProperties.h"
#include "foundation/PropertiesKeys.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "ui/UIController.h"
#include "world/Providers.h"

using platform::core::Vector3;
namespace Mathf = platform::core::Mathf;

SANDBOX_COMPONENT(PlayerHealth) {
  t.Field("maxHealth", &PlayerHealth::maxHealth).Positive();
  t.Field("maxShield", &PlayerHealth::maxShield).NonNegative();
}

SANDBOX_COMPONENT(HitBox) { t.Field("multiplier", &HitBox::multiplier).NonNegative(); }

namespace {
constexpr int32_t kRespawnSeconds = 5;

// The room's player-versus-player rule; on when the room does not say.
bool PvPAllowed(platform::engine::Engine& engine) {
  return NetworkProperties::GetRoomCustomProperty<bool>(engine, PropertiesKeys::PvP, true);
}
}  // namespace

// --- PlayerHealth -------------------------------------------------------------------------------

void PlayerHealth::Awake() {
  // HitBox::TakeDamage finds the health through this reference and searches the parents only when
  // it is not set.
  if (auto* player = PlayerManager()) player->playerHealth.Reset(this);
  if (auto* view = networkView()) view->RegisterRpc("TakeDamage", this, &PlayerHealth::TakeDamageRpc);
}

void PlayerHealth::Start() {
  CurrentHealth = maxHealth;
  if (auto* events = PlayerEvent()) {
    events->OnPlayerRespawn.Add(this, &PlayerHealth::OnRespawn);
    events->OnPlayerDeath.Add(this, &PlayerHealth::OnDeath);
    listening_ = true;
  }
  if (IsMine())
    if (auto* ui = UIController::Instance(engine())) {
      platform::engine::Ref<PlayerEventHandler> events;
      events.Reset(PlayerEvent());
      // The action outlives this call, so it holds a Ref to the event handler and tests it each
      // time it runs.
      ui->SetRespawnAction([events] {
        if (events) events->OnPlayerRespawn.Invoke();
      });
    }
}

void PlayerHealth::OnDestroy() {
  if (!listening_) return;
  if (auto* events = PlayerEvent()) {
    events->OnPlayerRespawn.Remove(this, &PlayerHealth::OnRespawn);
    events->OnPlayerDeath.Remove(this, &PlayerHealth::OnDeath);
  }
}

bool PlayerHealth::IsDead() const {
  auto* player = PlayerManager();
  return player && player->Death;
}

void PlayerHealth::Update() {
  if (IsMine() && engine().input().GetButtonDown("Suicide")) TakeDamage(CurrentHealth);
}

void PlayerHealth::TakeDamage(float damage) {
  if (!IsMine()) {
    auto* view = networkView();
    auto* player = PlayerManager();
    if (view && player) view->RpcTo("TakeDamage", view->OwnerActor(), damage);
    return;
  }
  ApplyDamage(damage);
}

void PlayerHealth::ApplyDamage(float damage) {
  // Immortality ends the call before regeneration is restarted, so a hit that does nothing does
  // not delay healing either.
  if (immortality) return;
  if (CurrentShield > 0) {
    // The overflow must be computed before the shield is reduced. With shield 30 and damage 50, 20
    // passes on to health and the shield drops to 0; with damage 20 the overflow clamps to 0 and
    // the shield keeps 10.
    float overflow = Mathf::Clamp(damage - CurrentShield, 0.f, kOverflowCap);
    CurrentShield = Mathf::Clamp(CurrentShield - damage, 0.f, kShieldCap);
    CurrentHealth -= overflow;
  } else {
    CurrentHealth -= damage;
  }
  RaiseHealthChanged();
  // Health can stay at or below 0 over several hits, so the dead check keeps death from being
  // raised twice. The velocity is read before the raise because listeners change the body's state.
  if (CurrentHealth <= 0 && !IsDead()) {
    auto* player = PlayerManager();
    Vector3 velocity = player && player->rigidbody ? player->rigidbody->velocity() : Vector3::zero();
    if (auto* events = PlayerEvent()) events->OnPlayerDeath.Invoke(velocity);
  }
  // Each hit starts the regeneration delay anew. The flag tells whether the old routine is still
  // running and has to be stopped first.
  if (regenerating_) StopRoutine(regeneration_);
  regeneration_ = StartRoutine(Regeneration());
}

// Damage sent by the client that caused it. It must be an amount (finite, not
// negative: a negative one would heal), and the room must allow damage
// between players: the causing client refuses it already, and a client that
// does not is refused here.
void PlayerHealth::TakeDamageRpc(float damage, const platform::net::MessageInfo& info) {
  // The finite check is needed beside the sign check: NaN compares false with everything, so it
  // would pass "damage < 0" and spoil the health for good.
  if (!std::isfinite(damage) || damage < 0) {
    engine().log().Warning("TakeDamage from actor {} refused: {} is no amount of damage", info.senderActor, damage);
    return;
  }
  if (!PvPAllowed(engine())) {
    engine().log().Warning("TakeDamage from actor {} refused: the room has no player damage", info.senderActor);
    return;
  }
  if (!IsMine()) {
    engine().log().Warning("TakeDamage from actor {} refused: this client does not own {}", info.senderActor,
                           gameObject().name());
    return;
  }
  ApplyDamage(damage);
}

void PlayerHealth::Heal(int32_t amount) {
  // The upper clamp drops the excess: 90 health plus 25 gives 100 when maxHealth is 100.
  CurrentHealth = Mathf::Clamp(CurrentHealth + static_cast<float>(amount), 0.f, maxHealth);
  RaiseHealthChanged();
}

void PlayerHealth::SetShield(int32_t amount) {
  CurrentShield = Mathf::Clamp(CurrentShield + static_cast<float>(amount), 0.f, maxShield);
  RaiseHealthChanged();
}

void PlayerHealth::RaiseHealthChanged() {
  if (auto* events = PlayerEvent()) events->OnHealthChanged.Invoke(CurrentHealth, maxHealth, CurrentShield);
}

platform::engine::Routine PlayerHealth::Regeneration() {
  regenerating_ = true;
  co_await platform::engine::WaitForSeconds{kRegenerationDelay};
  // The first point arrives one step after the delay, 10.5 s after the hit. From 40 to 100 takes
  // 60 steps, another 30 s.
  while (CurrentHealth < maxHealth && !IsDead()) {
    co_await platform::engine::WaitForSeconds{kRegenerationStep};
    // Death can come during the wait, so it is tested again before the point is added.
    if (IsDead()) break;
    CurrentHealth = Mathf::Clamp(CurrentHealth + 1, 0.f, maxHealth);
    RaiseHealthChanged();
  }
  regenerating_ = false;
}

void PlayerHealth::StartImmortalityTimer(float seconds) {
  // A new timer replaces the running one and does not add to it: 5 s started with 3 s left gives 5
  // s. The stopped routine never reaches its closing lines, so the new one clears the shared
  // flags.
  if (immortalityRunning_) StopRoutine(immortalityTimer_);
  immortalityTimer_ = StartRoutine(ImmortalityTimer(seconds));
}

platform::engine::Routine PlayerHealth::ImmortalityTimer(float seconds) {
  immortalityRunning_ = true;
  immortality = true;
  if (auto* ui = UIController::Instance(engine())) ui->ImmotalityFX(true);
  float left = seconds;
  // Time is counted in frame steps, so the last value shown can be slightly below 0. With zero or
  // negative seconds the loop is skipped and immortality ends at once.
  while (left > 0) {
    co_await platform::engine::NextFrame();
    left -= engine().time().deltaTime;
    if (auto* ui = UIController::Instance(engine())) ui->UpdateImmortalTimer(left);
  }
  immortality = false;
  if (auto* ui = UIController::Instance(engine())) ui->ImmotalityFX(false);
  immortalityRunning_ = false;
}

void PlayerHealth::OnDeath(Vector3) {
  if (!IsMine()) return;
  if (auto* ui = UIController::Instance(engine())) ui->ActiveRespawnTimer(kRespawnSeconds);
}

void PlayerHealth::OnRespawn() {
  // Assigned and not added, since damage can leave the health below 0. The shield is not touched.
  CurrentHealth = maxHealth;
  RaiseHealthChanged();
}

// --- HitBox ---------------------------------------------------------------------------------------

void HitBox::Awake() {
  // The match is case-sensitive and finds "Head" anywhere in the name. The flag keeps a repeated
  // Awake from tripling again: 1.5 becomes 4.5 and stays there.
  if (!tripled_ && gameObject().name().find("Head") != std::string::npos) {
    multiplier *= 3;
    tripled_ = true;
  }
}

void HitBox::TakeDamage(float damage) {
  if (!PvPAllowed(engine())) {
    if (auto* notices = world::Provider<world::Notices>(engine())) notices->PostNoPvPMessage();
    return;
  }
  auto* player = PlayerManager();
  auto* health = player ? dynamic_cast<PlayerHealth*>(player->playerHealth.get()) : nullptr;
  if (!health) health = GetComponentInParent<PlayerHealth>(true);
  if (health) health->TakeDamage(multiplier * damage);
}
