// The backend over HTTP: every route of Records.h as POST with a JSON body,
// the session ticket in the X-Session-Ticket header, and GET /health for load
// balancers (BackendService::Health). Used by the
// sandbox-backend program, the end-to-end tests and the benchmark.
//
// Built for clients that may be hostile. One thread reads every connection
// without blocking and hands a request to the workers only once it is whole
// (headers and a body of at most the service's body limit), so slow or idle
// sockets hold no worker. Each request must arrive within a deadline, idle
// connections are closed, and connections are limited per address and in
// total. Compressed and chunked request bodies are refused before any byte
// of them is read: the HTTP library would inflate or gather them without
// the body limit. A connection never holds more than one request's bytes.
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
  // A request (headers and body) must arrive whole within this many seconds
  // of its first byte; a slower one is answered 408 and its connection closed.
  int requestSeconds = 10;
  // An answer the client does not take within this many seconds is dropped
  // with its connection.
  int writeSeconds = 10;
  // Connections open at once, in total and from one address; beyond, a new
  // connection is answered 503 and closed.
  int maxConnections = 512;
  int maxConnectionsPerAddress = 64;
  // The request line and headers together.
  int maxHeaderBytes = 16 * 1024;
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
