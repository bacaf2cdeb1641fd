/*
 * Turns typed backend requests into JSON for a transport and brings the typed answers back to the
 * main thread. The public requests all go through Call, which writes the body, adds the session
 * ticket and hands both to the transport. The transport's callback decodes the answer on whatever
 * thread it runs, then posts a closure that updates the client and calls one of the two callbacks.
 * State needed on both sides lives in a shared block that outlasts the client, so a late answer
 * can tell that the client is gone.
 */
#include "platform/backend/BackendClient.h"

#include "platform/backend/Protocol.h"

namespace platform::backend {

// What the client shares with answers still on their way. `alive` is read and
// written on the main thread only; the ticket is set by the transport's
// threads when a sign-in is answered, so that requests made from the sign-in's
// callback already carry it.
struct BackendClient::Shared {
  BackendClient* client = nullptr;
  bool alive = true;
  std::mutex mutex;
  std::string ticket;
};

BackendClient::BackendClient(core::MainThreadQueue& queue, std::unique_ptr<Transport> transport)
    : queue_(queue), transport_(std::move(transport)), shared_(std::make_shared<Shared>()) {
  shared_->client = this;
}

BackendClient::~BackendClient() {
  // Cleared before the transport goes, because destroying it may still produce answers. Their
  // closures hold the shared block, not the client, and return as soon as they see the flag.
  shared_->alive = false;
  // Joins the transport's threads; what they still post finds `alive` false.
  transport_.reset();
}

void BackendClient::SetTitleId(std::string titleId) { titleId_ = std::move(titleId); }

// The player id is set on the main thread when a sign-in answer is handed over, so this turns true
// slightly later than the ticket becomes available to requests.
bool BackendClient::IsSignedIn() const { return !playerId_.empty(); }

void BackendClient::SetReachable(bool reachable) {
  if (reachable == reachable_) return;
  reachable_ = reachable;
  OnReachabilityChanged.Invoke(reachable);
}

// Result picks the decoder and must be named by the caller; Request is deduced and picks the
// encoder.
template <class Result, class Request>
void BackendClient::Call(const char* route, const Request& request, OnSuccess<Result> done, OnError failed) {
  TransportRequest out;
  out.route = route;
  // Only a sign-in carries the title id, so SetTitleId has to come before it. Later requests are
  // identified by the ticket instead.
  if constexpr (std::is_same_v<Request, LoginWithCustomIdRequest>)
    out.body = protocol::Write(protocol::LoginWire{titleId_, request}).dump();
  else
    out.body = protocol::Write(request).dump();
  {
    // The ticket is copied at the time of the call: a request made before the sign-in is answered
    // goes out without the new one.
    std::lock_guard lock(shared_->mutex);
    out.ticket = shared_->ticket;
  }

  auto shared = shared_;
  core::MainThreadQueue* queue = &queue_;
  std::string routeName = route;
  transport_->Send(std::move(out), [shared, queue, routeName, done = std::move(done),
                                    failed = std::move(failed)](TransportAnswer answer) {
    // On the transport's thread: read the answer here, hand it over there.
    auto result = std::make_shared<std::optional<Outcome<Result>>>();
    if (answer.reached) {
      auto data = protocol::ReadAnswer(answer.status, answer.body);
      if (!data) {
        result->emplace(data.error());
      } else {
        Result value;
        // A body that does not fit the expected record becomes an ordinary error for `failed`, so
        // the exception does not escape into the transport's thread.
        try {
          protocol::Read(data.value(), value);
          result->emplace(std::move(value));
        } catch (const protocol::BadRequest& bad) {
          result->emplace(bad.error);
        }
      }
      if constexpr (std::is_same_v<Result, LoginResult>) {
        // Stored before the closure is posted, so the ticket is in place by the time the sign-in's
        // callback runs.
        if ((*result)->ok()) {
          std::lock_guard lock(shared->mutex);
          shared->ticket = (*result)->value().SessionTicket;
        }
      }
    } else {
      Error e = MakeError(answer.failure == "cancelled" ? ErrorCode::Cancelled : ErrorCode::ConnectionFailed,
                          "the backend did not answer: " + answer.failure);
      result->emplace(std::move(e));
    }
    bool reached = answer.reached;
    queue->Post([shared, result, reached, routeName, done, failed] {
      // Tested before `client` is touched, since the pointer dangles once the client is destroyed.
      // Both run on the main thread, so the flag cannot change between the test and the use.
      if (!shared->alive) return;
      BackendClient& client = *shared->client;
      Outcome<Result>& outcome = **result;
      if constexpr (std::is_same_v<Result, LoginResult>)
        if (outcome.ok()) client.playerId_ = outcome.value().PlayerId;
      // A cancelled request says nothing about the backend, so it leaves reachability alone. The
      // error is looked at only when no answer came, and then the outcome always holds one. An
      // error answer from the server still counts as reached.
      if (reached || outcome.error().code != ErrorCode::Cancelled) client.SetReachable(reached);
      if (!shared->alive) return;  // a reachability listener destroyed the client
      if (outcome.ok()) {
        if (done) done(outcome.value());
      } else {
        // The error is copied so that the route can be added for the report.
        Error error = outcome.error();
        error.request = routeName;
        if (failed) failed(error);
      }
    });
  });
}

void BackendClient::LoginWithCustomId(const LoginWithCustomIdRequest& request, OnSuccess<LoginResult> done,
                                      OnError failed) {
  Call<LoginResult>(routes::LoginWithCustomId, request, std::move(done), std::move(failed));
}
void BackendClient::GetNetworkToken(const NetworkTokenRequest& request, OnSuccess<NetworkTokenResult> done,
                                    OnError failed) {
  Call<NetworkTokenResult>(routes::GetNetworkToken, request, std::move(done), std::move(failed));
}
void BackendClient::GetPlayerCombinedInfo(const GetPlayerCombinedInfoRequest& request,
                                          OnSuccess<PlayerCombinedInfo> done, OnError failed) {
  Call<PlayerCombinedInfo>(routes::GetPlayerCombinedInfo, request, std::move(done), std::move(failed));
}
void BackendClient::AddUserVirtualCurrency(const AddUserVirtualCurrencyRequest& request,
                                           OnSuccess<ModifyUserVirtualCurrencyResult> done, OnError failed) {
  Call<ModifyUserVirtualCurrencyResult>(routes::AddUserVirtualCurrency, request, std::move(done), std::move(failed));
}
void BackendClient::PurchaseItem(const PurchaseItemRequest& request, OnSuccess<PurchaseItemResult> done,
                                 OnError failed) {
  Call<PurchaseItemResult>(routes::PurchaseItem, request, std::move(done), std::move(failed));
}
void BackendClient::ConsumeItem(const ConsumeItemRequest& request, OnSuccess<ConsumeItemResult> done,
                                OnError failed) {
  Call<ConsumeItemResult>(routes::ConsumeItem, request, std::move(done), std::move(failed));
}
void BackendClient::GetCatalogItems(const GetCatalogItemsRequest& request, OnSuccess<GetCatalogItemsResult> done,
                                    OnError failed) {
  Call<GetCatalogItemsResult>(routes::GetCatalogItems, request, std::move(done), std::move(failed));
}
void BackendClient::GetStoreItems(const GetStoreItemsRequest& request, OnSuccess<GetStoreItemsResult> done,
                                  OnError failed) {
  Call<GetStoreItemsResult>(routes::GetStoreItems, request, std::move(done), std::move(failed));
}
void BackendClient::GetTitleData(const GetTitleDataRequest& request, OnSuccess<GetTitleDataResult> done,
                                 OnError failed) {
  Call<GetTitleDataResult>(routes::GetTitleData, request, std::move(done), std::move(failed));
}
void BackendClient::LinkGameServiceAccount(const LinkGameServiceAccountRequest& request,
                                           OnSuccess<LinkGameServiceAccountResult> done, OnError failed) {
  Call<LinkGameServiceAccountResult>(routes::LinkGameServiceAccount, request, std::move(done), std::move(failed));
}

}  // namespace platform::backend
