// Private to the networking facility (the game includes NetworkClient.h):
// the state streams of one client. The views it controls are written at the
// serialization rate (unchanged ones skipped) and sent unreliably in chunks;
// streams received are read into the views of the other clients' objects.
#pragma once

#include "platform/net/NetworkClient.h"
#include "platform/net/Protocol.h"

namespace platform::net::detail {

class RoomState;
class ViewRegistry;

class StreamWriter {
 public:
  StreamWriter(engine::Engine& engine, const RoomState& rooms, const ViewRegistry& views)
      : engine_(engine), rooms_(rooms), views_(views) {}

  // Due streams of the views this client controls. Offline they are written
  // for the components' sake and not sent (`transport` null).
  void Write(const ConnectionSettings& settings, ClientTransport* transport, bool offline, double serverTime);
  void Read(msg::StreamEvent& event, double serverTime);
  // Every stream goes out at its next write, changed or not (someone new
  // needs it, or this client now controls other views).
  void ForceResend();

 private:
  engine::Engine& engine_;
  const RoomState& rooms_;
  const ViewRegistry& views_;
  double clock_ = 0;
};

}  // namespace platform::net::detail
