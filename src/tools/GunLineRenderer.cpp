/*
 * Draws the beam as a sampled curve and carries its points between clients. The gun's grab event
 * shows or hides the line; while it is shown, LateUpdate takes three points from CurrentPoints,
 * bends them into inputPoints through ComputeArc and hands these to the line renderer. On the
 * owner the middle and end come from the gun. Elsewhere OnSerializeNetwork stores the received
 * points and Update eases the drawn ones toward them. Start sizes inputPoints, without which
 * ComputeArc has nothing to fill.
 */
#include "tools/GunLineRenderer.h"

#include "platform/engine/Engine.h"
#include "platform/engine/Reflect.h"
#include "platform/engine/Resources.h"
#include "platform/net/NetworkView.h"
#include "platform/scene/Material.h"
#include "platform/scene/SceneFields.h"
#include "player/PlayerEventHandler.h"
#include "player/PlayerManager.h"
#include "tools/PhysicGunColor.h"
#include "tools/PhysicsGun.h"
#include "weapons/PlayerWeaponManager.h"

using platform::core::Vector3;

SANDBOX_COMPONENT(GunLineRenderer) {
  t.Field("uvAnimationRate", &GunLineRenderer::uvAnimationRate);
  t.Field("arcResolution", &GunLineRenderer::arcResolution).NonNegative();
  t.Field("attachEffect", &GunLineRenderer::attachEffect);
}

namespace {
constexpr float kControlShare = 0.6f;  // the arc's control point between start and middle
constexpr float kGlide = 9.f;          // smoothing rate of the received points, per second
}  // namespace

void GunLineRenderer::Awake() {
  lineRenderer.Reset(GetComponentInChildren<platform::scene::LineRenderer>(true));
  if (auto* player = PlayerManager()) player->gunLineRenderer.Reset(this);
}

void GunLineRenderer::Start() {
  // At least one point is kept, so ComputeArc has a last element to write the end into.
  inputPoints.assign(static_cast<size_t>(std::max(arcResolution, 1)), Vector3::zero());
  if (lineRenderer) {
    lineRenderer->SetPositionCount(arcResolution);
    lineRenderer->gameObject().SetActive(false);
  }
  if (attachEffect) attachEffect->gameObject().SetActive(false);
  if (auto* events = PlayerEvent()) {
    events_.Reset(events);
    listener_ = events->PhysicsGunObjectGrabbed.Add(
        [this](::PhysicsGun* gun, platform::engine::GameObject* object) { OnGrabbed(gun, object); });
  }
}

void GunLineRenderer::OnDestroy() {
  // The listener captures `this`, so it has to go before the component does; events_ remembers the
  // object it was added to.
  if (events_) events_->PhysicsGunObjectGrabbed.Remove(listener_);
}

bool GunLineRenderer::Shown() const { return lineRenderer && lineRenderer->gameObject().activeSelf(); }

void GunLineRenderer::OnGrabbed(::PhysicsGun* gun, platform::engine::GameObject* object) {
  // The first gun reported is kept. A null object means the hold has ended, as PhysicsGun's
  // ReleaseObject and FreezeObject report it.
  if (!physicsGun && gun) physicsGun.Reset(gun);
  Show(object != nullptr);
}

void GunLineRenderer::Show(bool shown) {
  if (!lineRenderer) return;
  lineRenderer->gameObject().SetActive(shown);
  if (attachEffect) attachEffect->gameObject().SetActive(shown);
  if (shown) return;
  // Hiding also collapses the arc to zero, so no points of the ended hold remain in the renderer.
  std::fill(inputPoints.begin(), inputPoints.end(), Vector3::zero());
  lineRenderer->SetPositions(inputPoints);
}

bool GunLineRenderer::SetPhysicGunColor(const std::string& name) {
  std::string error;
  auto* colors = dynamic_cast<PhysicGunColorSource*>(engine().resources().LoadDataAsset("GameData", error));
  const PhysicGunColor* chosen = colors ? colors->FindPhysicGunColor(name) : nullptr;
  // A missing asset, an asset of another type and an unknown name all end here, with the colours
  // unchanged.
  if (!chosen) return false;
  if (lineRenderer) lineRenderer->startColor = lineRenderer->endColor = chosen->color;
  if (attachEffect) attachEffect->startColor = chosen->color;
  return true;
}

void GunLineRenderer::CurrentPoints(Vector3& start, Vector3& middle, Vector3& end) const {
  auto* player = PlayerManager();
  auto* events = PlayerEvent();
  auto* weapons = player ? dynamic_cast<PlayerWeaponManager*>(player->playerWeaponManager.get()) : nullptr;
  Vector3 thirdPerson = weapons && weapons->physicsGunNetworkPoint ? weapons->physicsGunNetworkPoint->position()
                                                                  : transform().position();
  if (IsMine() && physicsGun) {
    bool third = events && events->PlayerView.Get() == ::PlayerView::ThirdPerson;
    // In first person the beam leaves the gun's own muzzle; in third person, or when that muzzle
    // is not set, it leaves the thirdPerson point found above.
    start = !third && physicsGun->_laserStartPoint ? physicsGun->_laserStartPoint->position() : thirdPerson;
    middle = physicsGun->MidPoint;
    end = physicsGun->EndPoint;
    return;
  }
  start = thirdPerson;
  middle = MidPointLerp;
  end = EndPointLerp;
}

void GunLineRenderer::Update() {
  if (IsMine()) return;
  // At 60 frames per second t is 9 / 60 = 0.15, so 15% of the remaining distance is closed in a
  // frame.
  float t = engine().time().deltaTime * kGlide;
  StartPointLerp = Vector3::Lerp(StartPointLerp, StartPointNetwork, t);
  MidPointLerp = Vector3::Lerp(MidPointLerp, MidPointNetwork, t);
  EndPointLerp = Vector3::Lerp(EndPointLerp, EndPointNetwork, t);
}

void GunLineRenderer::ComputeArc(Vector3 start, Vector3 middle, Vector3 end) {
  int n = static_cast<int>(inputPoints.size());
  if (n == 0) return;
  Vector3 control = Vector3::Lerp(start, middle, kControlShare);
  for (int i = 0; i < n - 1; ++i) {
    // With 12 points t runs 0, 1/12 and so on to 10/12 and does not reach 1, so the end is written
    // separately after the loop.
    float t = static_cast<float>(i) / static_cast<float>(n);
    inputPoints[i] = Vector3::Lerp(Vector3::Lerp(start, control, t), Vector3::Lerp(control, end, t), t);
  }
  inputPoints[n - 1] = end;
}

void GunLineRenderer::LateUpdate() {
  if (!Shown()) return;
  Vector3 start, middle, end;
  CurrentPoints(start, middle, end);
  ComputeArc(start, middle, end);
  uvOffset = uvOffset - uvAnimationRate * engine().time().deltaTime;
  if (auto* material = lineRenderer->material()) material->SetTextureOffset("_MainTex", uvOffset);
  lineRenderer->SetPositions(inputPoints);
  if (attachEffect && !inputPoints.empty()) attachEffect->transform().SetPosition(inputPoints.back());
}

void GunLineRenderer::OnSerializeNetwork(platform::net::StateStream& stream, const platform::net::MessageInfo&) {
  if (stream.IsWriting()) {
    bool shown = Shown();
    stream.Write(shown);
    if (!shown) return;
    Vector3 start, middle, end;
    CurrentPoints(start, middle, end);
    stream.Write(start);
    stream.Write(middle);
    stream.Write(end);
    return;
  }
  bool shown = stream.Read<bool>();
  // Nothing follows a false flag in the stream, so the reader must stop before the points.
  if (!shown) {
    if (Shown()) Show(false);
    return;
  }
  // The reads keep the writer's order and happen even if this copy has no line to show, so the
  // stream stays aligned.
  StartPointNetwork = stream.Read<Vector3>();
  MidPointNetwork = stream.Read<Vector3>();
  EndPointNetwork = stream.Read<Vector3>();
  if (!Shown()) Show(true);
}
