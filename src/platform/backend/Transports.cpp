// The two ways a BackendClient reaches the backend: HTTP to the server
// program, or the server logic in this process.
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/backend/BackendClient.h"
#include "platform/backend/BackendService.h"

namespace platform::backend {

namespace {

// Requests go into one shared queue that a fixed set of worker threads drains, so Send returns
// without waiting for the network. The callback then runs on a worker thread, except for jobs
// cancelled at shutdown, whose callback runs on the thread that destroys the transport or calls
// Send.
class HttpTransport final : public Transport {
 public:
  explicit HttpTransport(const HttpTransportSettings& settings) : settings_(settings) {
    // At least one worker is started even for 0 or a negative setting, since without one a queued
    // job would never be answered.
    int workers = settings.workers < 1 ? 1 : settings.workers;
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  }

  ~HttpTransport() override {
    std::deque<Job> abandoned;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // The queue is emptied under the same lock that sets the stop flag, so a worker that wakes
      // afterwards finds no jobs and quits. The callbacks wait until the lock is released: one
      // that calls Send again would otherwise deadlock on the mutex.
      abandoned.swap(jobs_);
    }
    wake_.notify_all();
    for (auto& job : abandoned) job.done(TransportAnswer{false, 0, {}, "cancelled"});
    // Waits for requests already in flight, whose callbacks still run. A callback must not destroy
    // the transport from a worker, because a thread cannot join itself.
    for (auto& worker : workers_) worker.join();
  }

  void Send(TransportRequest request, std::function<void(TransportAnswer)> done) override {
    {
      std::lock_guard lock(mutex_);
      if (!stopping_) {
        jobs_.push_back({std::move(request), std::move(done)});
        wake_.notify_one();
        return;
      }
    }
    done(TransportAnswer{false, 0, {}, "cancelled"});
  }

 private:
  struct Job {
    TransportRequest request;
    std::function<void(TransportAnswer)> done;
  };

  void Work() {
    // One keep-alive connection per worker: httplib's client is not meant to
    // be shared between threads.
    httplib::Client http(settings_.host, settings_.port);
    http.set_tcp_nodelay(true);
    http.set_keep_alive(true);
    // Keeps fractions of a second: 2.5 becomes 2500000 microseconds.
    auto seconds = [](double s) { return std::chrono::microseconds(static_cast<int64_t>(s * 1e6)); };
    http.set_connection_timeout(seconds(settings_.connectTimeoutSeconds));
    http.set_read_timeout(seconds(settings_.readTimeoutSeconds));
    http.set_write_timeout(seconds(settings_.readTimeoutSeconds));
    while (true) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      httplib::Headers headers;
      if (!job.request.ticket.empty()) headers.emplace(SessionTicketHeader, job.request.ticket);
      auto result = http.Post(job.request.route.c_str(), headers, job.request.body, "application/json");
      TransportAnswer answer;
      // Any HTTP response counts as reached, even a status of 500; only a failure to get one fills
      // in the failure text.
      if (result) {
        answer.reached = true;
        answer.status = result->status;
        answer.body = std::move(result->body);
      } else {
        answer.failure = httplib::to_string(result.error());
      }
      // Runs without the lock, so the callback may call Send, but this worker takes no other job
      // until it returns.
      job.done(std::move(answer));
    }
  }

  HttpTransportSettings settings_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

class InProcessTransport final : public Transport {
 public:
  explicit InProcessTransport(BackendService& service) : service_(service) {}

  void Send(TransportRequest request, std::function<void(TransportAnswer)> done) override {
    // The request is handled on the caller's thread, and the callback has finished before Send
    // returns. The service is held by reference and must outlive the transport.
    ServiceAnswer answer = service_.Handle(request.route, request.body, request.ticket);
    done(TransportAnswer{true, answer.status, std::move(answer.body), {}});
  }

 private:
  BackendService& service_;
};

}  // namespace

std::unique_ptr<Transport> MakeHttpTransport(const HttpTransportSettings& settings) {
  return std::make_unique<HttpTransport>(settings);
}

std::unique_ptr<Transport> MakeInProcessTransport(BackendService& service) {
  return std::make_unique<InProcessTransport>(service);
}

}  // namespace platform::backend
