/*
 * Replicates one player's walk, grounding, look, state, reload and jetpack effect, and poses the
 * body from them. On the owner's copy the getters compute live values from input, motor and
 * camera; elsewhere they return the fields that OnSerializeNetwork fills. Update passes the
 * smoothed walk and the flags to the animator, while LateUpdate advances the smoothing and aims
 * the camera, body and spine, so Update works with the walk smoothed the frame before. Emotions
 * travel apart from the stream, by a remote call.
 */
#include "player/PlayerSync.h"

#include <cmath>

#include "platform/engine/Engine.h"
#include "platform/engine/Input.h"
#include "platform/engine/Reflect.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/CharacterMotor.h"
#include "platform/scene/Animator.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"

using platform::core::Quaternion;
using platform::core::Vector2;
using platform::core::Vector3;
using platform::scene::Animator;

SANDBOX_COMPONENT(PlayerSync) {
  t.Field("correctedBoneRotation", &PlayerSync::correctedBoneRotation);
  t.Field("upperBodyChain", &PlayerSync::upperBodyChain);
  t.Field("transformView", &PlayerSync::transformView);
  t.Field("spineBone", &PlayerSync::spineBone);
}

namespace {
// A rotation that can be normalised (finite, not zero).
bool Usable(Quaternion q) { return q.IsFinite() && Quaternion::Dot(q, q) > 1e-6f; }
// A streamed walk part: -1, 0 or 1 (anything else from the wire is clamped, NaN is 0).
float WalkPart(float v) { return std::isfinite(v) ? std::fmax(-1.f, std::fmin(1.f, v)) : 0.f; }
}  // namespace

float PlayerSync::RoundHalfEven(float value) {
  // Round to nearest; std::remainder picks the even integer on a tie.
  return value - std::remainder(value, 1.f);
}

// --- properties ---------------------------------------------------------------------------

Vector2 PlayerSync::Walk() const {
  if (!IsMine()) return {walkNetwork.x, walkNetwork.y};
  auto& input = engine().input();
  return {WalkPart(RoundHalfEven(input.GetAxis("Horizontal"))), WalkPart(RoundHalfEven(input.GetAxis("Vertical")))};
}

bool PlayerSync::IsGrounded() const {
  if (!IsMine()) return isGroundedNetwork;
  // Without a motor the player counts as airborne.
  auto* motor = GetComponentInParent<platform::physics::CharacterMotor>(true);
  return motor && motor->isOnGround();
}

Quaternion PlayerSync::CameraRotation() const {
  if (!IsMine()) return cameraRotationNetwork;
  ::PlayerManager* player = PlayerManager();
  return player && player->worldCamera ? player->worldCamera->rotation() : Quaternion::identity();
}

bool PlayerSync::Reload() const { return IsMine() ? reload_ : reloadNetwork; }

// --- hooks ---------------------------------------------------------------------------------

void PlayerSync::Awake() {
  // Saved as the value SetCorrectBoneRotation falls back to; an override made before Awake would
  // be kept as the default.
  defaultBoneRotation = correctedBoneRotation;
  horizontalId_ = Animator::StringToHash("Horizontal");
  verticalId_ = Animator::StringToHash("Vertical");
  isGroundedId_ = Animator::StringToHash("IsGrounded");
  sittingId_ = Animator::StringToHash("Sitting");
  reloadingId_ = Animator::StringToHash("Reloading");
  shotId_ = Animator::StringToHash("Shot");
  // Both rotations start at the camera's present one, so the smoothing does not swing round from
  // identity before the first stream arrives.
  if (::PlayerManager* player = PlayerManager(); player && player->worldCamera)
    cameraRotationLerp = cameraRotationNetwork = player->worldCamera->rotation();
  if (auto* view = networkView()) view->RegisterRpc("PlayEmotion", this, &PlayerSync::PlayEmotionRpc);
}

Animator* PlayerSync::animator() const {
  ::PlayerManager* player = PlayerManager();
  Animator* a = player ? player->animator.get() : nullptr;
  return a && a->isActiveAndEnabled() ? a : nullptr;
}

::PlayerState PlayerSync::State() const {
  ::PlayerEventHandler* events = PlayerEvent();
  return events ? events->PlayerState.Get() : ::PlayerState::Stand;
}

void PlayerSync::Update() {
  Animator* a = animator();
  if (!a) return;
  // While seated, the walk, grounded and reload parameters keep their last values.
  if (State() == ::PlayerState::Sit) {
    a->SetBool(sittingId_, true);
    return;
  }
  a->SetBool(sittingId_, false);
  a->SetFloat(horizontalId_, walkLerp.x);
  a->SetFloat(verticalId_, walkLerp.y);
  a->SetBool(isGroundedId_, IsGrounded());
  a->SetBool(reloadingId_, Reload());
}

void PlayerSync::LateUpdate() {
  const float dt = engine().time().deltaTime;
  ::PlayerManager* player = PlayerManager();
  ::PlayerEventHandler* events = PlayerEvent();
  if (player && !player->Death && State() == ::PlayerState::Stand) {
    const bool mine = IsMine();
    // Covers a fraction of the remaining angle per frame: at 60 frames a second 9/60 = 0.15 of it,
    // which evens out the steps between received rotations.
    cameraRotationLerp = Quaternion::Slerp(cameraRotationLerp, CameraRotation(), dt * kCameraSmoothing);
    // Other clients' copies aim where the owner looks; the owner's camera is its own.
    if (!mine && player->worldCamera) player->worldCamera->SetRotation(cameraRotationLerp);
    if (player->lookPoint) {
      platform::engine::Transform* spine = spineBone.get();
      Vector3 from = spine ? spine->position()
                           : (player->worldCamera ? player->worldCamera->position() : transform().position());
      Vector3 direction = player->lookPoint->position() - from;
      // Closer than 0.0001 there is no usable direction for LookRotation, so body and spine stay
      // as they are.
      if (direction.sqrMagnitude() > 1e-8f) {
        Quaternion look = Quaternion::LookRotation(direction, Vector3::up());
        if (!mine) {
          // Only the yaw goes to the body, which stays upright when the owner looks up or down;
          // the spine takes the full look.
          Quaternion yaw = Quaternion::Euler(0, look.eulerAngles().y, 0);
          player->transform().SetRotation(Quaternion::Slerp(player->transform().rotation(), yaw, dt * kBodyTurnSmoothing));
        }
        // Every view but third person counts as first person here, ragdoll and vehicle included.
        const bool ownFirstPerson = mine && events && events->PlayerView.Get() != ::PlayerView::ThirdPerson;
        if (spine && !ownFirstPerson) spine->SetRotation(look * Quaternion::Euler(correctedBoneRotation));
      }
    }
  }
  // Stands outside the check above, so the walk keeps easing toward its target while the player is
  // dead or not standing.
  Vector2 walk = Walk();
  walkLerp = Vector3::Lerp(walkLerp, Vector3(walk.x, walk.y, 0), dt * kWalkSmoothing);
}

// --- the stream ----------------------------------------------------------------------------

void PlayerSync::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo& info) {
  ::PlayerEventHandler* events = PlayerEvent();
  // The reading half below must take the same items in the same order. The state precedes the
  // transform because it decides whether transform data follows, and the idle flag is present only
  // when synced is true.
  if (stream.IsWriting()) {
    stream.Write(Walk());
    stream.Write(IsGrounded());
    stream.Write(CameraRotation());
    const ::PlayerState state = State();
    stream.Write(state);
    stream.Write(Reload());
    SerializeTransform(stream, info, state);
    player::JetpackStreamedEffect* fx = JetpackEffect();
    const bool synced = fx && fx->synced();
    stream.Write(synced);
    if (synced) stream.Write(fx->idle());
    return;
  }
  Vector2 walk = stream.Read<Vector2>();
  bool grounded = stream.Read<bool>();
  Quaternion camera = stream.Read<Quaternion>();
  int32_t state = stream.Read<int32_t>();
  bool reload = stream.Read<bool>();
  // A stream that does not parse, or names no state, is not taken: what
  // follows depends on the state.
  if (stream.failures() || state < 0 || state > static_cast<int32_t>(::PlayerState::Emotion)) {
    // One warning per copy, however many bad streams follow.
    if (!warnedStream_)
      engine().log().Warning("\"{}\": a player stream from actor {} that does not parse was ignored",
                             gameObject().name(), info.senderActor);
    warnedStream_ = true;
    return;
  }
  walkNetwork = Vector3(WalkPart(walk.x), WalkPart(walk.y), 0);
  isGroundedNetwork = grounded;
  // An unusable rotation leaves the last good one in place; the rest of the stream is still taken.
  if (Usable(camera)) cameraRotationNetwork = camera.normalized();
  reloadNetwork = reload;
  if (events) events->PlayerState.Set(static_cast<::PlayerState>(state));
  SerializeTransform(stream, info, static_cast<::PlayerState>(state));
  bool synced = stream.Read<bool>();
  player::JetpackStreamedEffect* fx = JetpackEffect();
  if (!synced) {
    if (fx && fx->synced()) fx->ShowEffect(false);
    return;
  }
  // Read even when there is no effect here, because the sender wrote it and the stream position
  // must match.
  bool idle = stream.Read<bool>();
  if (fx) {
    if (!fx->synced()) fx->ShowEffect(true);
    fx->ApplyIdle(idle);
  }
}

// Serves both writing and reading. Standing turns the TransformSync on and streams through it,
// sitting turns it off and streams nothing, and an emotion streams nothing and leaves it as it
// was. Sender and receiver must agree on having a transformView, or the flags after it are read
// from the wrong place.
void PlayerSync::SerializeTransform(platform::net::StateStream& stream, const platform::net::MessageInfo& info,
                                    ::PlayerState state) {
  platform::net::TransformSync* sync = transformView.get();
  if (state == ::PlayerState::Stand) {
    if (!sync) return;
    if (!sync->enabled()) sync->SetEnabled(true);
    sync->OnSerializeNetwork(stream, info);
  } else if (state == ::PlayerState::Sit) {
    if (sync && sync->enabled()) sync->SetEnabled(false);
  }
}

// --- emotions, shots, bones -----------------------------------------------------------------

void PlayerSync::PlayEmotion(const std::string& name) {
  if (IsMine()) {
    // Sent to the others only, because this copy plays the emotion itself at the end of the
    // method.
    if (auto* view = networkView()) view->Rpc("PlayEmotion", platform::net::RpcTarget::Others, name);
    if (::PlayerEventHandler* events = PlayerEvent()) {
      events->PlayerState.Set(::PlayerState::Emotion);
      events->PlayerView.Set(::PlayerView::ThirdPerson);
    }
  }
  CrossFadeEmotion(name);
}

void PlayerSync::PlayEmotionRpc(std::string name, const platform::net::MessageInfo& info) {
  auto* view = networkView();
  // Taken only on a copy controlled elsewhere, and only when the sender is its controller. The
  // state is not set here; it comes with the stream.
  if (IsMine() || !view || info.senderActor != view->ControllerActor()) {
    engine().log().Warning("\"PlayEmotion\" from actor {} refused: not the player's controller", info.senderActor);
    return;
  }
  CrossFadeEmotion(name);
}

void PlayerSync::CrossFadeEmotion(const std::string& name) {
  if (Animator* a = animator()) a->CrossFade(name, kEmotionFade, kEmotionLayer);
}

void PlayerSync::OnEndEmotion() {
  if (!IsMine()) return;
  ::PlayerEventHandler* events = PlayerEvent();
  // A state set since the emotion began, such as sitting down, is left untouched.
  if (events && events->PlayerState.Get() == ::PlayerState::Emotion) events->PlayerState.Set(::PlayerState::Stand);
}

void PlayerSync::SyncShot() {
  if (Animator* a = animator()) a->SetTrigger(shotId_);
}

void PlayerSync::SetWeaponType(float type) {
  if (Animator* a = animator()) a->SetFloat("WeaponType", type);
}

void PlayerSync::SetupUpperBodyChain(std::vector<Ref<platform::engine::Transform>> chain) {
  upperBodyChain = std::move(chain);
}

void PlayerSync::SetupSpineBone(platform::engine::Transform* bone) { spineBone.Reset(bone); }

void PlayerSync::SetCorrectBoneRotation(Vector3 rotation, bool use) {
  correctedBoneRotation = use ? rotation : defaultBoneRotation;
}

void PlayerSync::SetJetpackEffect(platform::engine::Component* owner, player::JetpackStreamedEffect* effect) {
  jetpackOwner_.Reset(owner);
  // The raw pointer cannot tell whether its object still exists, so the owner's handle is kept
  // beside it and JetpackEffect returns null once that handle empties.
  jetpackFX_ = owner ? effect : nullptr;
  if (jetpackFX_ && IsMine()) jetpackFX_->HideLayer(true);
}

player::JetpackStreamedEffect* PlayerSync::JetpackEffect() const { return jetpackOwner_ ? jetpackFX_ : nullptr; }
