// Contact and trigger hooks: pairs found in Bullet's contact manifolds after
// each step, kept from step to step to tell enter, stay and exit apart.
#include <algorithm>
#include <optional>
#include <type_traits>

#include "platform/engine/GameObject.h"
#include "platform/physics/BulletInternal.h"

namespace platform::physics::detail {

namespace {

// Contact points this close count as touching (m): resting contacts sit a
// little either side of zero.
constexpr float kTouching = 0.002f;

enum class Phase { Enter, Stay, Exit };

// Calls fn on every component of the collider's object and, when different,
// of its body's object. Hooks also reach disabled components, so that a hook
// can switch its component back on.
template <class F>
void ForEachReceiver(Collider* collider, Rigidbody* body, F&& fn) {
  auto call = [&](engine::GameObject& go) {
    if (!go.activeInHierarchy()) return;
    const auto& list = go.components();
    for (size_t i = 0; i < list.size(); ++i) fn(*list[i]);
  };
  engine::GameObject& own = collider->gameObject();
  call(own);
  if (body && &body->gameObject() != &own) call(body->gameObject());
}

Rigidbody* BodyOf(const PhysObject* o, Collider* c) {
  if (o && o->kind == PhysObject::Kind::Body) return o->body;
  return c ? c->impl().attachedRef.get() : nullptr;
}

// The velocity of a point moving with the object as the step began.
btVector3 VelocityAt(const PhysObject* o, const btVector3& p) {
  if (!o || o->kind != PhysObject::Kind::Body) return btVector3(0, 0, 0);
  const BodyImpl& b = o->body->impl();
  return b.stepVelocity + b.stepAngularVelocity.cross(p - b.body->getCenterOfMassPosition());
}

}  // namespace

struct ContactEvent {
  Phase phase;
  PhysObject* a;
  PhysObject* b;
  Collider* ca;
  Collider* cb;
  size_t firstPoint = 0, pointCount = 0;
  Vector3 velocityA{}, velocityB{};
  bool toldA = true, toldB = true;  // exits: which sides heard the enter

  Collider* first() const { return ca; }
  Collider* second() const { return cb; }
  WorldImpl::Key key() const { return {a, b}; }
};

struct PointRecord {
  Vector3 point, normal;  // normal toward side a
  float separation;
  float impulse;
  Collider* ca;
  Collider* cb;
};

struct TriggerEvent {
  Phase phase;
  Collider* a;
  Collider* b;
  bool toldA = true, toldB = true;

  Collider* first() const { return a; }
  Collider* second() const { return b; }
  WorldImpl::Key key() const { return {a, b}; }
};

struct EventBuffers {
  std::vector<ContactEvent> contacts;
  std::vector<PointRecord> points;
  std::vector<TriggerEvent> triggers;
  Collision scratch;
};

void EventBuffersDeleter::operator()(EventBuffers* b) const { delete b; }

namespace {

// Who the other side is, with nothing about the contact yet (all an exit has).
void FillOther(Collision& col, Collider* otherCollider, Rigidbody* otherBody) {
  col.collider = otherCollider;
  col.rigidbody = otherBody;
  col.transform = otherBody ? &otherBody->transform() : &otherCollider->transform();
  col.gameObject = &otherCollider->gameObject();
  col.contacts.clear();
  col.impulse = Vector3();
  col.relativeVelocity = Vector3();
}

// One side of a contact pair: what `self` receives about `other`.
void FillCollision(Collision& col, const ContactEvent& e, const std::vector<PointRecord>& points, bool sideA) {
  Collider* otherCollider = sideA ? e.cb : e.ca;
  FillOther(col, otherCollider, BodyOf(sideA ? e.b : e.a, otherCollider));
  if (e.phase == Phase::Exit) return;
  float sign = sideA ? 1.f : -1.f;
  for (size_t i = e.firstPoint; i < e.firstPoint + e.pointCount; ++i) {
    const PointRecord& p = points[i];
    ContactPoint cp;
    cp.point = p.point;
    cp.normal = p.normal * sign;
    cp.separation = p.separation;
    cp.thisCollider = sideA ? p.ca : p.cb;
    cp.otherCollider = sideA ? p.cb : p.ca;
    col.contacts.push_back(cp);
    col.impulse += cp.normal * p.impulse;
  }
  col.relativeVelocity = sideA ? e.velocityB - e.velocityA : e.velocityA - e.velocityB;
}

void SendCollision(Collider* self, Rigidbody* body, Phase phase, const Collision& col) {
  ForEachReceiver(self, body, [&](engine::Component& c) {
    switch (phase) {
      case Phase::Enter: c.OnCollisionEnter(col); break;
      case Phase::Stay: c.OnCollisionStay(col); break;
      case Phase::Exit: c.OnCollisionExit(col); break;
    }
  });
}

void SendTrigger(Collider* self, Rigidbody* body, Phase phase, Collider& other) {
  ForEachReceiver(self, body, [&](engine::Component& c) {
    switch (phase) {
      case Phase::Enter: c.OnTriggerEnter(other); break;
      case Phase::Stay: c.OnTriggerStay(other); break;
      case Phase::Exit: c.OnTriggerExit(other); break;
    }
  });
}

bool StillSimulated(const Collider* c) { return c->impl().place != nullptr; }

// Whether anything on this side could hear a report.
bool Heard(Collider* c, Rigidbody* body) {
  if (Listens(c->gameObject(), c->impl().listeners)) return true;
  return body && &body->gameObject() != &c->gameObject() && Listens(body->gameObject(), body->impl().listeners);
}

// A moving body that is not asleep.
bool Awake(const btCollisionObject* o) { return !o->isStaticOrKinematicObject() && o->isActive(); }
bool Awake(const PhysObject& o) { return Awake(o.object); }

// Sends each event to both sides. A hook earlier in the pass may have taken
// a collider out: its pairs have ended, and only the sides that heard the
// enter hear the exit (one that ends while a side hears its enter is told to
// that side right after).
template <class Event, class Pairs, class Send>
void DeliverEach(WorldImpl& w, const std::vector<Event>& events, Pairs& pairs, Send send) {
  constexpr bool kTrigger = std::is_same_v<Event, TriggerEvent>;
  for (const Event& e : events) {
    for (bool sideA : {true, false}) {
      if (e.phase != Phase::Exit && (!StillSimulated(e.first()) || !StillSimulated(e.second()))) break;
      if (e.phase == Phase::Exit && !(sideA ? e.toldA : e.toldB)) continue;
      if (e.phase != Phase::Enter) {
        send(e, sideA);
        continue;
      }
      auto it = pairs.find(e.key());
      if (it == pairs.end()) break;
      (sideA ? it->second.toldA : it->second.toldB) = true;
      w.enterInProgress = WorldImpl::EnterInProgress{e.key(), kTrigger, sideA, std::nullopt};
      send(e, sideA);
      std::optional<WorldImpl::ExitNotice> owed = std::move(w.enterInProgress->owed);
      w.enterInProgress.reset();
      if (owed) w.TellExit(*owed);
    }
  }
}

}  // namespace

void WorldImpl::CollectAndDeliverEvents() {
  if (!eventBuffers) eventBuffers.reset(new EventBuffers);
  EventBuffers& buf = *eventBuffers;
  buf.contacts.clear();
  buf.points.clear();
  buf.triggers.clear();
  const uint64_t now = step;

  int manifolds = dispatcher.getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
    int count = m->getNumContacts();
    if (count == 0) continue;
    const btCollisionObject* b0 = m->getBody0();
    const btCollisionObject* b1 = m->getBody1();
    // A solid pair with no awake moving side cannot change: no stay reports
    // for sleeping bodies (the pair stays as it is, see the exits below; a
    // static collider added or moved by code wakes what it touches).
    if (b0->hasContactResponse() && b1->hasContactResponse() && !Awake(b0) && !Awake(b1)) continue;
    PhysObject* o0 = Owner(m->getBody0());
    PhysObject* o1 = Owner(m->getBody1());
    if (!o0 || !o1) continue;

    if (o0->kind == PhysObject::Kind::Trigger || o1->kind == PhysObject::Kind::Trigger) {
      for (int k = 0; k < count; ++k) {
        const btManifoldPoint& pt = m->getContactPoint(k);
        if (pt.getDistance() > 0) continue;
        Collider* a = o0->ColliderAt(pt.m_index0);
        Collider* b = o1->ColliderAt(pt.m_index1);
        if (!a || !b || a == b) continue;
        if (a > b) std::swap(a, b);
        auto [it, fresh] = triggers.try_emplace(Key(a, b));
        if (!fresh && it->second.lastStep == now) continue;
        it->second.a = a;
        it->second.b = b;
        it->second.lastStep = now;
        buf.triggers.push_back({fresh ? Phase::Enter : Phase::Stay, a, b});
      }
      continue;
    }

    bool swapped = o0 > o1;
    PhysObject* a = swapped ? o1 : o0;
    PhysObject* b = swapped ? o0 : o1;
    size_t first = buf.points.size();
    for (int k = 0; k < count; ++k) {
      const btManifoldPoint& pt = m->getContactPoint(k);
      if (pt.getDistance() > kTouching) continue;
      int indexA = swapped ? pt.m_index1 : pt.m_index0;
      int indexB = swapped ? pt.m_index0 : pt.m_index1;
      btVector3 normal = swapped ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
      PointRecord rec;
      rec.point = FromBt((pt.m_positionWorldOnA + pt.m_positionWorldOnB) * 0.5f);
      rec.normal = FromBt(normal);
      rec.separation = pt.getDistance();
      rec.impulse = pt.getAppliedImpulse();
      rec.ca = a->ColliderAt(indexA);
      rec.cb = b->ColliderAt(indexB);
      if (!rec.ca || !rec.cb) continue;
      buf.points.push_back(rec);
    }
    if (buf.points.size() == first) continue;
    auto [it, fresh] = collisions.try_emplace(Key(a, b));
    if (!fresh && it->second.lastStep == now) {
      buf.points.resize(first);
      continue;
    }
    const PointRecord& lead = buf.points[first];
    CollisionPair& pair = it->second;
    pair.a = a;
    pair.b = b;
    pair.colliderA = lead.ca;
    pair.colliderB = lead.cb;
    pair.lastStep = now;
    btVector3 at = ToBt(lead.point);
    buf.contacts.push_back({fresh ? Phase::Enter : Phase::Stay, a, b, lead.ca, lead.cb, first,
                            buf.points.size() - first, FromBt(VelocityAt(a, at)), FromBt(VelocityAt(b, at))});
  }

  for (auto it = collisions.begin(); it != collisions.end();) {
    if (it->second.lastStep != now && (Awake(*it->second.a) || Awake(*it->second.b))) {
      const CollisionPair& p = it->second;
      ContactEvent e{Phase::Exit, p.a, p.b, p.colliderA, p.colliderB, 0, 0, {}, {}};
      e.toldA = p.toldA;
      e.toldB = p.toldB;
      buf.contacts.push_back(e);
      it = collisions.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = triggers.begin(); it != triggers.end();) {
    if (it->second.lastStep != now) {
      const TriggerPair& p = it->second;
      buf.triggers.push_back({Phase::Exit, p.a, p.b, p.toldA, p.toldB});
      it = triggers.erase(it);
    } else {
      ++it;
    }
  }

  // The events hold plain pointers to colliders and bodies: nothing is freed
  // until they have all been told.
  engine.HoldImmediateDestruction();
  DeliverEach(*this, buf.contacts, collisions, [&](const ContactEvent& e, bool sideA) {
    Collider* self = sideA ? e.ca : e.cb;
    Rigidbody* body = BodyOf(sideA ? e.a : e.b, self);
    if (!Heard(self, body)) return;
    FillCollision(buf.scratch, e, buf.points, sideA);
    SendCollision(self, body, e.phase, buf.scratch);
  });
  DeliverEach(*this, buf.triggers, triggers, [](const TriggerEvent& e, bool sideA) {
    Collider* self = sideA ? e.a : e.b;
    SendTrigger(self, self->impl().attachedRef.get(), e.phase, sideA ? *e.b : *e.a);
  });
  engine.ReleaseImmediateDestruction();
}

// Each side that heard the enter hears the exit: the side that stays (while
// it is still simulated) and the side that leaves, on its way out (its object
// hears it if it is still active).
void WorldImpl::EndPairsOf(const Collider* collider, const PhysObject* object) {
  std::vector<ExitNotice> notices;
  auto tell = [&](const Key& key, bool trigger, bool sideA, ExitNotice notice) {
    bool hearingTheEnter = enterInProgress && enterInProgress->key == key &&
                           enterInProgress->trigger == trigger && enterInProgress->sideA == sideA;
    if (hearingTheEnter) enterInProgress->owed = std::move(notice);
    else notices.push_back(std::move(notice));
  };
  if (collider) {
    for (auto it = triggers.begin(); it != triggers.end();) {
      const TriggerPair& p = it->second;
      if (p.a != collider && p.b != collider) {
        ++it;
        continue;
      }
      bool leavingA = p.a == collider;
      Rigidbody* bodyA = p.a->impl().attachedRef.get();
      Rigidbody* bodyB = p.b->impl().attachedRef.get();
      if (p.toldA && (leavingA || StillSimulated(p.a))) tell(it->first, true, true, {true, p.a, p.b, bodyA, bodyB});
      if (p.toldB && (!leavingA || StillSimulated(p.b))) tell(it->first, true, false, {true, p.b, p.a, bodyB, bodyA});
      it = triggers.erase(it);
    }
  }
  if (object) {
    for (auto it = collisions.begin(); it != collisions.end();) {
      const CollisionPair& p = it->second;
      if (p.a != object && p.b != object) {
        ++it;
        continue;
      }
      bool leavingA = p.a == object;
      Rigidbody* bodyA = BodyOf(p.a, p.colliderA);
      Rigidbody* bodyB = BodyOf(p.b, p.colliderB);
      if (p.toldA && (leavingA || StillSimulated(p.colliderA)))
        tell(it->first, false, true, {false, p.colliderA, p.colliderB, bodyA, bodyB});
      if (p.toldB && (!leavingA || StillSimulated(p.colliderB)))
        tell(it->first, false, false, {false, p.colliderB, p.colliderA, bodyB, bodyA});
      it = collisions.erase(it);
    }
  }
  for (const ExitNotice& notice : notices) TellExit(notice);
}

void WorldImpl::TellExit(const ExitNotice& notice) {
  Collider* self = notice.self.get();
  Collider* other = notice.other.get();
  if (!self || !other) return;
  if (notice.trigger) {
    SendTrigger(self, notice.selfBody.get(), Phase::Exit, *other);
    return;
  }
  Collision col;
  FillOther(col, other, notice.otherBody.get());
  SendCollision(self, notice.selfBody.get(), Phase::Exit, col);
}

}  // namespace platform::physics::detail
