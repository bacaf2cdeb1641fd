// e2e_net_peer ADDRESS ROOM VERSION USERNAME: a raw protocol peer that greets
// the server (its token comes from E2E_NET_TOKEN), joins ROOM, makes one
// network object, prints "ready <actor>" and then keeps its connection alive
// until it is killed. It never says goodbye: the tests kill it with SIGKILL.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "e2e_net/RawPeer.h"

int main(int argc, char** argv) {
  using namespace platform;
  if (argc != 5) {
    std::fprintf(stderr, "usage: e2e_net_peer ADDRESS ROOM VERSION USERNAME\n");
    return 2;
  }
  const char* token = std::getenv("E2E_NET_TOKEN");
  net::msg::Hello hello;
  hello.appVersion = argv[3];
  hello.nickname = "doomed";
  hello.auth.AddParameter("username", argv[4]);
  hello.auth.AddParameter("token", token ? token : "");
  e2e_net::RawPeer peer(argv[1]);
  peer.Connect(hello);
  bool joining = false, made = false;
  for (;;) {
    peer.Service();
    if (peer.disconnected()) return 1;
    if (peer.welcomed() && !joining) {
      peer.Send(net::msg::JoinRoom{argv[2]});
      joining = true;
    }
    if (peer.actor() > 0 && !made) {
      net::msg::Instantiate make;
      make.what.templateName = "E2eProbe";
      make.what.viewIds = {peer.actor() * net::kViewIdsPerActor + 1};
      make.what.ownership = {static_cast<uint8_t>(net::OwnershipOption::Fixed)};
      peer.Send(make);
      made = true;
      std::printf("ready %d\n", peer.actor());
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}
