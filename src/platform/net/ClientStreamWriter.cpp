#include "platform/net/ClientStreamWriter.h"

#include <cmath>

#include "platform/net/ClientRoomState.h"
#include "platform/net/ClientViewRegistry.h"

namespace platform::net::detail {

namespace {
// Bytes of stream entries in one message, at most (several go out when more).
constexpr size_t kStreamChunkBytes = 16384;

// Whether a period of `period` seconds, shifted by the view's own phase so the
// views at rest do not all go at once, began between `before` and `now`.
bool PeriodBegan(int32_t viewId, double period, double before, double now) {
  if (!(period > 0)) return false;
  const double phase = static_cast<double>(static_cast<uint32_t>(viewId) * 2654435761u % 1000u) / 1000.0 * period;
  return std::floor((before + phase) / period) != std::floor((now + phase) / period);
}
}  // namespace

void StreamWriter::ForceResend() {
  for (auto& [id, view] : views_.views()) view->lastSentStream.clear();
}

// A view whose values are the bytes it sent last time is skipped, but for
// its last refreshes and its resting refresh.
void StreamWriter::Write(const ConnectionSettings& settings, ClientTransport* transport, bool offline,
                         double serverTime) {
  if (!rooms_.room()) return;
  double now = engine_.time().unscaledTime;
  double interval = 1.0 / settings.serializationRate;
  if (now + 1e-9 < clock_ + interval) return;
  double previousClock = clock_;
  clock_ = now - clock_ > 2 * interval ? now : clock_ + interval;
  double every = settings.streamRefreshSeconds;
  bool refresh = every > 0 && std::floor(previousClock / every) != std::floor(clock_ / every);

  ByteWriter body;
  uint32_t count = 0;
  int32_t previous = 0;  // the id of the message's entry before
  auto emit = [&] {
    if (!count || !transport) return;
    ByteWriter message;
    message.U8(static_cast<uint8_t>(Op::Stream));
    message.VarU32(count);
    message.Raw(body.bytes());
    transport->Send(message.bytes(), Delivery::Unreliable);
    body.bytes().clear();
    count = 0;
    previous = 0;
  };
  const Player& me = rooms_.LocalPlayer();
  StateStream stream;
  ByteWriter values;  // reused: an unchanged stream costs its encoding, no allocation
  for (auto& [id, view] : views_.views()) {
    if (view->observedComponents.empty() || !view->isActiveAndEnabled() || !views_.IsMine(*view)) continue;
    stream.Reset();
    MessageInfo info{me.actorNumber, &me, serverTime, view};
    for (const auto& ref : view->observedComponents)
      if (auto* observed = dynamic_cast<NetworkObserved*>(ref.get())) observed->OnSerializeNetwork(stream, info);
    if (offline) continue;  // written for the components' sake; no one reads
    values.bytes().clear();
    values.List(stream.written());
    if (values.bytes() != view->lastSentStream) {
      view->lastSentStream = values.bytes();
      view->refreshesLeft = ConnectionSettings::kStreamRefreshes;
    } else if (refresh && view->refreshesLeft > 0) {
      --view->refreshesLeft;
    } else if (!(every > 0 && PeriodBegan(id, settings.streamRestingRefreshSeconds, previousClock, clock_))) {
      continue;
    }
    msg::WriteStreamViewId(body, id, previous);
    body.Raw(values.bytes());
    ++count;
    if (body.size() >= kStreamChunkBytes) emit();
  }
  emit();
}

void StreamWriter::Read(msg::StreamEvent& event, double serverTime) {
  for (auto& entry : event.entries) {
    NetworkView* view = views_.Find(entry.viewId);
    if (!view || views_.IsMine(*view)) continue;
    StateStream stream(entry.values);
    MessageInfo info{event.sender, rooms_.FindPlayer(event.sender), serverTime, view};
    for (const auto& ref : view->observedComponents)
      if (auto* observed = dynamic_cast<NetworkObserved*>(ref.get())) observed->OnSerializeNetwork(stream, info);
    bool bad = stream.failures() > 0 || stream.HasMore();
    if (bad && !view->warnedStream) {
      view->warnedStream = true;
      engine_.log().Warning("stream of view {} (\"{}\") does not match its readers: {} values sent, {} read, {} failed",
                            entry.viewId, view->gameObject().name(), entry.values.size(), stream.position(),
                            stream.failures());
    }
  }
}

}  // namespace platform::net::detail
