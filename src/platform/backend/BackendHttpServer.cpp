#include "platform/backend/BackendHttpServer.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/backend/BackendService.h"
#include "platform/backend/Protocol.h"
#include "platform/backend/Records.h"
#include "platform/core/Log.h"

namespace platform::backend {

struct BackendHttpServer::Impl {
  BackendService& service;
  HttpServerSettings settings;
  core::Logger& log;
  httplib::Server server;
  std::thread thread;
  int port = 0;

  Impl(BackendService& s, HttpServerSettings set, core::Logger& l) : service(s), settings(std::move(set)), log(l) {}
};

BackendHttpServer::BackendHttpServer(BackendService& service, HttpServerSettings settings, core::Logger& log)
    : impl_(std::make_unique<Impl>(service, std::move(settings), log)) {
  auto& server = impl_->server;
  // Without TCP_NODELAY every keep-alive answer waits for the peer's delayed
  // acknowledgement (tens of milliseconds).
  server.set_tcp_nodelay(true);
  server.set_keep_alive_max_count(static_cast<size_t>(impl_->settings.keepAliveRequests));
  server.set_keep_alive_timeout(impl_->settings.keepAliveSeconds);
  // httplib refuses larger bodies itself with 413, before reading them.
  server.set_payload_max_length(impl_->service.settings().maxBodyBytes);
  int threads = impl_->settings.threads < 1 ? 1 : impl_->settings.threads;
  server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };

  Impl* impl = impl_.get();
  server.Post(R"(/Client/[A-Za-z]+)", [impl](const httplib::Request& req, httplib::Response& res) {
    std::string ticket = req.get_header_value(SessionTicketHeader);
    ServiceAnswer answer = impl->service.Handle(req.path, req.body, ticket);
    res.status = answer.status;
    res.set_content(std::move(answer.body), "application/json");
    impl->log.Debug("POST {} -> {}", req.path, answer.status);
  });
  server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    ErrorCode code = res.status == 413 ? ErrorCode::BodyTooLarge
                     : res.status == 404 ? ErrorCode::UnknownRoute
                                         : ErrorCode::InvalidRequest;
    std::string message = res.status == 413 ? "the request body is larger than the server accepts"
                          : res.status == 404 ? "the backend has no request '" + req.path + "' (requests are POST)"
                                              : "the HTTP request was not understood";
    res.set_content(protocol::ErrorBody(MakeError(code, message)), "application/json");
  });
}

BackendHttpServer::~BackendHttpServer() { Stop(); }

bool BackendHttpServer::Start() {
  auto& impl = *impl_;
  if (impl.settings.port == 0) {
    impl.port = impl.server.bind_to_any_port(impl.settings.address);
    if (impl.port <= 0) impl.port = 0;
  } else if (impl.server.bind_to_port(impl.settings.address, impl.settings.port)) {
    impl.port = impl.settings.port;
  }
  if (impl.port == 0) {
    impl.log.Error("cannot listen on {}:{}", impl.settings.address, impl.settings.port);
    return false;
  }
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  // httplib's stop() does nothing until the listening loop runs; wait for it
  // so that a Stop right after Start cannot be lost.
  for (int waited = 0; !impl.server.is_running() && waited < 5000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  impl.log.Info("listening on http://{}:{}", impl.settings.address, impl.port);
  return true;
}

void BackendHttpServer::Stop() {
  if (!impl_->thread.joinable()) return;
  impl_->server.stop();
  impl_->thread.join();
  impl_->log.Info("stopped listening");
}

int BackendHttpServer::port() const { return impl_->port; }

}  // namespace platform::backend
