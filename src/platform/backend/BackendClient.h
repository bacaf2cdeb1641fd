// The game's side of the backend: asynchronous requests whose answers are
// handed to the engine's main thread.
//
//   platform::core::MainThreadQueue& queue = engine.mainThreadQueue();
//   BackendClient client(queue, MakeHttpTransport({"127.0.0.1", 8420}));
//   client.SetTitleId("sandbox");
//   client.LoginWithCustomId({deviceId, true},
//       [](const LoginResult& r) { ... },        // on the main thread
//       [](const Error& e) { log(e.ReportText()); });
//
// Every callback, success or error, is posted to the queue and runs when the
// engine drains it between frames, never on a worker thread and never inside
// the call that made the request. A request is answered exactly once. Answers
// may arrive in any order (requests are not serialised).
//
// Reachability: OnReachabilityChanged(bool) is raised (on the main thread)
// whenever the backend starts or stops answering: false after a request got
// no HTTP answer at all, true after any answer, success or error. The engine
// feeds it into its internet-reachability fact. IsReachable() is the last
// value; it starts true (nothing is known yet).
//
// Destroying the client drops callbacks that have not run yet. The queue must
// outlive the client.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/backend/Records.h"
#include "platform/core/Event.h"
#include "platform/core/MainThreadQueue.h"

namespace platform::backend {

class BackendService;

// One request on its way: the route, the JSON body and the ticket, and where
// the raw answer goes. `done` may be called on any thread, exactly once.
struct TransportRequest {
  std::string route;
  std::string body;
  std::string ticket;
};
struct TransportAnswer {
  bool reached = false;  // false: no HTTP answer (connection refused, timeout)
  int status = 0;
  std::string body;
  std::string failure;  // why it was not reached
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual void Send(TransportRequest request, std::function<void(TransportAnswer)> done) = 0;
};

struct HttpTransportSettings {
  std::string host = "127.0.0.1";
  int port = 8420;
  int workers = 4;  // requests under way at once
  double connectTimeoutSeconds = 5;
  double readTimeoutSeconds = 15;
};

// HTTP to a sandbox-backend server; blocking calls on worker threads of its own.
// Destroying it answers requests not yet sent with Cancelled and waits for the
// ones under way.
std::unique_ptr<Transport> MakeHttpTransport(const HttpTransportSettings& settings);
// The server logic in this process, for tests: requests are answered on the
// caller's thread (the answer still reaches the game through the queue).
std::unique_ptr<Transport> MakeInProcessTransport(BackendService& service);

template <class T>
using OnSuccess = std::function<void(const T&)>;
using OnError = std::function<void(const Error&)>;

class BackendClient {
 public:
  BackendClient(core::MainThreadQueue& queue, std::unique_ptr<Transport> transport);
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  void SetTitleId(std::string titleId);
  // True once a sign-in succeeded (its answer has been handed over).
  bool IsSignedIn() const;
  const std::string& PlayerId() const { return playerId_; }
  bool IsReachable() const { return reachable_; }

  core::Event<bool> OnReachabilityChanged;

  // Requests. Either callback may be empty.
  void LoginWithCustomId(const LoginWithCustomIdRequest& request, OnSuccess<LoginResult> done, OnError failed);
  void GetNetworkToken(const NetworkTokenRequest& request, OnSuccess<NetworkTokenResult> done, OnError failed);
  void GetPlayerCombinedInfo(const GetPlayerCombinedInfoRequest& request, OnSuccess<PlayerCombinedInfo> done,
                             OnError failed);
  void AddUserVirtualCurrency(const AddUserVirtualCurrencyRequest& request,
                              OnSuccess<ModifyUserVirtualCurrencyResult> done, OnError failed);
  void PurchaseItem(const PurchaseItemRequest& request, OnSuccess<PurchaseItemResult> done, OnError failed);
  void ConsumeItem(const ConsumeItemRequest& request, OnSuccess<ConsumeItemResult> done, OnError failed);
  void GetCatalogItems(const GetCatalogItemsRequest& request, OnSuccess<GetCatalogItemsResult> done,
                       OnError failed);
  void GetStoreItems(const GetStoreItemsRequest& request, OnSuccess<GetStoreItemsResult> done, OnError failed);
  void GetTitleData(const GetTitleDataRequest& request, OnSuccess<GetTitleDataResult> done, OnError failed);
  void LinkGameServiceAccount(const LinkGameServiceAccountRequest& request,
                              OnSuccess<LinkGameServiceAccountResult> done, OnError failed);

 private:
  struct Shared;

  template <class Result, class Request>
  void Call(const char* route, const Request& request, OnSuccess<Result> done, OnError failed);
  void SetReachable(bool reachable);

  core::MainThreadQueue& queue_;
  std::unique_ptr<Transport> transport_;
  std::shared_ptr<Shared> shared_;
  std::string titleId_;
  std::string playerId_;
  bool reachable_ = true;
};

}  // namespace platform::backend
