/*
 * Numbers requests and keeps a bounded queue of them in rising sequence order, so acknowledgements
 * and the bounds both drop from the front.
 */
#include "platform/net/ClientOutbox.h"

namespace platform::net::detail {

void Outbox::Counted(const Bytes& request, bool keep, size_t maxRequests, size_t maxBytes) {
  // The number advances even for requests not kept, since the server's count includes them.
  const uint32_t sequence = counted_++;
  if (!keep) return;
  kept_.push_back({sequence, request});
  keptBytes_ += request.size();
  // With maxRequests 2, keeping 0, 1 and 2 drops 0 and sets letGoBelow_ to 1.
  while (!kept_.empty() && (kept_.size() > maxRequests || keptBytes_ > maxBytes)) {
    letGoBelow_ = kept_.front().sequence + 1;
    keptBytes_ -= kept_.front().request.size();
    kept_.pop_front();
  }
}

void Outbox::Handled(uint32_t handled) {
  while (!kept_.empty() && kept_.front().sequence < handled) {
    keptBytes_ -= kept_.front().request.size();
    kept_.pop_front();
  }
}

std::vector<Bytes> Outbox::Unhandled(uint32_t handled, size_t& lost) {
  // With letGoBelow_ 5 and handled 3, requests 3 and 4 are lost.
  lost = letGoBelow_ > handled ? letGoBelow_ - handled : 0;
  std::vector<Bytes> out;
  for (Entry& e : kept_)
    if (e.sequence >= handled) out.push_back(std::move(e.request));
  Reset();
  return out;
}

void Outbox::Forget() {
  kept_.clear();
  keptBytes_ = 0;
  letGoBelow_ = counted_;
}

void Outbox::Reset() {
  kept_.clear();
  keptBytes_ = 0;
  counted_ = 0;
  letGoBelow_ = 0;
}

}  // namespace platform::net::detail
