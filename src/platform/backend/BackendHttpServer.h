// The backend over HTTP: every route of Records.h as POST with a JSON body,
// the session ticket in the X-Session-Ticket header. Used by the
// sandbox-backend program, the end-to-end tests and the benchmark.
#pragma once

#include <memory>
#include <string>

namespace platform::core {
class Logger;
}

namespace platform::backend {

class BackendService;

struct HttpServerSettings {
  std::string address = "127.0.0.1";
  int port = 8420;  // 0: any free port (see BackendHttpServer::port)
  int threads = 8;  // requests answered at once
  // Requests on one connection before it is closed; keep-alive saves a
  // connection set-up per request.
  int keepAliveRequests = 100000;
  // How long an idle connection is kept. Stop waits up to this long for
  // idle connections to close, so keep it short.
  int keepAliveSeconds = 3;
};

class BackendHttpServer {
 public:
  BackendHttpServer(BackendService& service, HttpServerSettings settings, core::Logger& log);
  ~BackendHttpServer();  // stops

  // Binds the address and starts answering on a thread of its own; false
  // (with a log line) when the address cannot be bound.
  bool Start();
  // Stops accepting and waits until requests under way are answered.
  void Stop();
  // The port bound by Start (useful with port 0).
  int port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::backend
