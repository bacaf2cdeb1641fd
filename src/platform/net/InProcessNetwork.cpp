/*
 * Connects a NetServer and its clients in one process by moving messages through queues in memory.
 * What clients send goes to the single toServer queue in the shared State, and what the server
 * sends goes to the inbox of the peer's Link; both wait until the receiving end polls. The
 * network, the server end and the client ends share the State, so a client end can outlive the
 * network and then finds its network pointer null. Pump ticks the server, and a client's Flush
 * calls it unless that is turned off.
 */
#include "platform/net/InProcessNetwork.h"

#include <deque>
#include <unordered_map>

namespace platform::net {

// One connection's queue towards its client.
struct Link {
  PeerId id = 0;
  // Changes together with the entry in State::links: Connect sets both, and each path that closes
  // a link also erases its entry.
  bool open = false;
  std::string address;  // "host:port" as the server sees it; may be empty
  std::deque<ClientTransportEvent> inbox;
  size_t inboxBytes = 0;  // message bytes the client has not polled yet
};

// Shared by the network and every client end, so that either may go first.
struct InProcessNetwork::State {
  InProcessNetwork* network = nullptr;  // null once the network is gone
  bool pumpOnClientFlush = true;
  // Stops a Flush made during a server tick from ticking the server again inside that tick.
  bool pumping = false;
  bool reachable = true;
  PeerId nextPeer = 1;
  std::deque<ServerTransportEvent> toServer;
  std::unordered_map<PeerId, std::shared_ptr<Link>> links;
};

class InProcessNetwork::ServerEnd : public ServerTransport {
 public:
  explicit ServerEnd(std::shared_ptr<State> state) : state_(std::move(state)) {}

  void Poll(std::vector<ServerTransportEvent>& out) override {
    while (!state_->toServer.empty()) {
      out.push_back(std::move(state_->toServer.front()));
      state_->toServer.pop_front();
    }
  }

  void Send(std::span<const PeerId> peers, std::span<const uint8_t> message, Delivery) override {
    for (PeerId peer : peers) {
      auto it = state_->links.find(peer);
      // A peer that has gone since the caller built its list is skipped, and the others still get
      // the message.
      if (it == state_->links.end() || !it->second->open) continue;
      ClientTransportEvent event;
      event.kind = ClientTransportEvent::Kind::Message;
      event.data.assign(message.begin(), message.end());
      it->second->inboxBytes += message.size();
      it->second->inbox.push_back(std::move(event));
    }
  }

  std::string AddressOf(PeerId peer) const override {
    auto it = state_->links.find(peer);
    return it == state_->links.end() ? std::string() : it->second->address;
  }

  // What the client has not polled yet stands for what a socket would still queue.
  size_t QueuedBytes(PeerId peer) const override {
    auto it = state_->links.find(peer);
    return it == state_->links.end() ? 0 : it->second->inboxBytes;
  }

  void Disconnect(PeerId peer) override {
    auto it = state_->links.find(peer);
    if (it == state_->links.end()) return;
    ClientTransportEvent event;
    event.kind = ClientTransportEvent::Kind::Disconnected;
    event.reason = "closed by the server";
    // The client end shares this Link, so after the entry is erased it still polls the messages
    // queued earlier and then this event.
    it->second->inbox.push_back(std::move(event));
    it->second->open = false;
    state_->links.erase(it);
  }

  void Flush() override {}

 private:
  std::shared_ptr<State> state_;
};

class InProcessNetwork::ClientEnd : public ClientTransport {
 public:
  ClientEnd(std::shared_ptr<State> state, std::string address)
      : state_(std::move(state)), link_(std::make_shared<Link>()) {
    link_->address = std::move(address);
  }
  ~ClientEnd() override { Close(); }

  void Connect() override {
    if (link_->open) return;
    // Failure arrives as an event rather than a return value, so the caller handles it where it
    // handles a lost connection.
    if (!state_->network || !state_->reachable) {
      ClientTransportEvent event;
      event.kind = ClientTransportEvent::Kind::Disconnected;
      event.reason = "no server";
      link_->inbox.push_back(std::move(event));
      return;
    }
    // Each successful connect takes a fresh id, so a returning client is a new peer to the server.
    link_->id = state_->nextPeer++;
    link_->open = true;
    state_->links[link_->id] = link_;
    state_->toServer.push_back({ServerTransportEvent::Kind::Connected, link_->id, {}});
    ClientTransportEvent event;
    event.kind = ClientTransportEvent::Kind::Connected;
    link_->inbox.push_back(std::move(event));
  }

  void Send(std::span<const uint8_t> message, Delivery) override {
    if (!link_->open) return;
    state_->toServer.push_back(
        {ServerTransportEvent::Kind::Message, link_->id, Bytes(message.begin(), message.end())});
  }

  void Poll(std::vector<ClientTransportEvent>& out) override {
    while (!link_->inbox.empty()) {
      out.push_back(std::move(link_->inbox.front()));
      link_->inbox.pop_front();
    }
    // The loop has emptied the inbox, so the count restarts at zero instead of being reduced per
    // message.
    link_->inboxBytes = 0;
  }

  void Flush() override {
    if (state_->network && state_->pumpOnClientFlush) state_->network->Pump();
  }

  void Close() override {
    // Events not yet polled are dropped too, so a client that closes its own end hears nothing
    // more from it.
    link_->inbox.clear();
    link_->inboxBytes = 0;
    if (!link_->open) return;
    link_->open = false;
    state_->links.erase(link_->id);
    state_->toServer.push_back({ServerTransportEvent::Kind::Disconnected, link_->id, {}});
    // The server learns of the departure now, as it would over a socket.
    Flush();
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<Link> link_;
};

InProcessNetwork::InProcessNetwork(ServerSettings settings)
    : state_(std::make_shared<State>()), log_("server", true) {
  state_->network = this;
  // NetServer receives a reference to the server end, which therefore has to exist first.
  serverEnd_ = std::make_unique<ServerEnd>(state_);
  server_ = std::make_unique<NetServer>(*serverEnd_, std::move(settings), log_);
}

InProcessNetwork::~InProcessNetwork() {
  // Cleared first, so a client end that flushes or closes from now on does not pump a network that
  // is being destroyed.
  state_->network = nullptr;
  // Clients still connected learn that the server is gone.
  for (auto& [id, link] : state_->links) {
    ClientTransportEvent event;
    event.kind = ClientTransportEvent::Kind::Disconnected;
    event.reason = "the server stopped";
    link->inbox.push_back(std::move(event));
    link->open = false;
  }
  state_->links.clear();
}

std::unique_ptr<ClientTransport> InProcessNetwork::CreateClientTransport(std::string address) {
  return std::make_unique<ClientEnd>(state_, std::move(address));
}

std::function<std::unique_ptr<ClientTransport>()> InProcessNetwork::TransportFactory() {
  // Holds the shared state, not the network, so it stays safe to call (and
  // fails to connect) once the network is gone.
  return [state = state_]() -> std::unique_ptr<ClientTransport> { return std::make_unique<ClientEnd>(state, std::string()); };
}

void InProcessNetwork::Pump() {
  if (state_->pumping) return;
  state_->pumping = true;
  server_->Tick(time());
  state_->pumping = false;
}

void InProcessNetwork::CutLink(PeerId peer, bool serverNotices) {
  auto it = state_->links.find(peer);
  if (it == state_->links.end()) return;
  ClientTransportEvent event;
  event.kind = ClientTransportEvent::Kind::Disconnected;
  event.reason = "the link was cut";
  // Messages the client has not polled are lost with the link; those it already sent stay in
  // toServer.
  it->second->inbox.clear();
  it->second->inboxBytes = 0;
  it->second->inbox.push_back(std::move(event));
  it->second->open = false;
  state_->links.erase(it);
  if (serverNotices) state_->toServer.push_back({ServerTransportEvent::Kind::Disconnected, peer, {}});
}

void InProcessNetwork::SetReachable(bool reachable) { state_->reachable = reachable; }

// The counter starts at 1, so this is 0 before the first connection; after three connections it
// stands at 4 and the result is 3.
PeerId InProcessNetwork::lastPeerId() const { return state_->nextPeer - 1; }

void InProcessNetwork::SetPumpOnClientFlush(bool on) { state_->pumpOnClientFlush = on; }

}  // namespace platform::net
