// The HTTP server against clients that do not play by the rules, over raw
// sockets on 127.0.0.1: bodies the library would inflate or gather without
// the body limit, slow and idle sockets, too many connections from one
// address. Time-outs here are generous; nothing asserts on elapsed time.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "BackendFixture.h"
#include "LoopbackTcp.h"
#include "platform/backend/BackendHttpServer.h"
#include "platform/backend/Protocol.h"

namespace backend_test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kLogin = R"({"TitleId":"sandbox","CustomId":"raw-device","CreateAccount":true})";

// A raw client socket; closed when it goes.
class RawSocket {
 public:
  explicit RawSocket(int port, const char* source = "127.0.0.1")
      : fd_(ConnectLoopback(port, source)), connected_(fd_ >= 0) {}
  ~RawSocket() { ::close(fd_); }

  bool connected() const { return connected_; }
  bool Send(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }
  // Everything until the peer closes or `seconds` pass.
  std::string ReadUntilClosed(double seconds = 20) {
    std::string all;
    auto until = Clock::now() + std::chrono::duration<double>(seconds);
    char buffer[4096];
    while (Clock::now() < until) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed_ = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        if (closed_) break;
        continue;
      }
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
  // One answer (headers and a Content-Length body), the connection left open.
  std::string ReadAnswer() {
    std::string all;
    char c;
    size_t length = 0;
    while (all.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) all += c;
    size_t at = all.find("Content-Length: ");
    if (at != std::string::npos) length = std::stoul(all.substr(at + 16));
    std::string body(length, '\0');
    size_t got = 0;
    while (got < length) {
      ssize_t n = ::recv(fd_, body.data() + got, length - got, 0);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return all + body.substr(0, got);
  }
  bool closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false, closed_ = false;
};

int StatusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

std::string Post(const std::string& route, const std::string& extraHeaders, const std::string& body) {
  return "POST " + route + " HTTP/1.1\r\nHost: test\r\nContent-Type: application/json\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpHostileTest : public BackendTest {
 protected:
  void StartServer(HttpServerSettings http = {}) {
    http.port = 0;
    server_ = std::make_unique<BackendHttpServer>(*service_, http, log_);
    ASSERT_TRUE(server_->Start());
  }
  void TearDown() override {
    server_.reset();
    BackendTest::TearDown();
  }
  int port() const { return server_->port(); }

  std::unique_ptr<BackendHttpServer> server_;
};

TEST_P(HttpHostileTest, BodiesThatWouldGrowInsideTheServerAreRefusedUnread) {
  StartServer();
  struct Case {
    const char* what;
    std::string headers;  // framing of a body of kLogin's bytes, or none
    int status;
  };
  const Case cases[] = {
      {"gzip", "Content-Encoding: gzip\r\n", 415},
      {"deflate", "Content-Encoding: deflate\r\n", 415},
      {"brotli", "Content-Encoding: br\r\n", 415},
      {"brotli in other letters", "content-encoding:  BR \r\n", 415},
      {"an encoding the library does not know", "Content-Encoding: x-compress\r\n", 415},
      {"two encodings", "Content-Encoding: identity\r\nContent-Encoding: gzip\r\n", 415},
      {"chunked", "Transfer-Encoding: chunked\r\n", 411},
      {"two lengths", "Content-Length: 5\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawSocket raw(port());
    ASSERT_TRUE(raw.connected());
    // The body is not sent: the answer must come from the headers alone.
    std::string request = Post(routes::LoginWithCustomId, c.headers, kLogin);
    raw.Send(request.substr(0, request.find("\r\n\r\n") + 4));
    std::string answer = raw.ReadUntilClosed();
    EXPECT_EQ(StatusOf(answer), c.status) << answer;
    EXPECT_TRUE(raw.closed()) << "the connection stayed open after a refusal";
    EXPECT_NE(answer.find("\"ErrorCode\""), std::string::npos) << answer;
  }
  // A body over the limit is refused before it is sent, and an identity
  // encoding is no encoding.
  {
    RawSocket raw(port());
    raw.Send("POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: t\r\nContent-Length: 100000000\r\n\r\n");
    EXPECT_EQ(StatusOf(raw.ReadUntilClosed()), 413);
  }
  {
    RawSocket raw(port());
    raw.Send(Post(routes::LoginWithCustomId, "Content-Encoding: identity\r\n", kLogin));
    EXPECT_EQ(StatusOf(raw.ReadAnswer()), 200);
  }
  EXPECT_EQ(service_->storage().CountRows("accounts"), 1);
}

TEST_P(HttpHostileTest, OversizedHeadersAreRefused) {
  HttpServerSettings http;
  http.maxHeaderBytes = 4096;
  StartServer(http);
  RawSocket raw(port());
  raw.Send("POST /Client/LoginWithCustomId HTTP/1.1\r\nHost: t\r\nX-Padding: " + std::string(8000, 'a'));
  EXPECT_EQ(StatusOf(raw.ReadUntilClosed()), 431);
}

// Keep-alive, requests sent back to back and clients that wait for
// "100 Continue" still work through the front.
TEST_P(HttpHostileTest, PipelinedAndExpectContinueRequestsAreAnswered) {
  StartServer();
  RawSocket raw(port());
  raw.Send(Post(routes::LoginWithCustomId, "", kLogin) + "\r\n" + Post(routes::LoginWithCustomId, "", kLogin));
  std::string first = raw.ReadAnswer(), second = raw.ReadAnswer();
  EXPECT_EQ(StatusOf(first), 200) << first;
  EXPECT_EQ(StatusOf(second), 200) << second;

  std::string request = Post(routes::LoginWithCustomId, "Expect: 100-continue\r\n", kLogin);
  size_t head = request.find("\r\n\r\n") + 4;
  raw.Send(request.substr(0, head));
  std::string interim = raw.ReadAnswer();
  EXPECT_EQ(StatusOf(interim), 100) << interim;
  raw.Send(request.substr(head));
  std::string answer = raw.ReadAnswer();
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_NE(answer.find("SessionTicket"), std::string::npos) << answer;
}

// One worker, and more slow clients than workers that keep every socket
// busy (a byte a second, within any per-read time-out): an honest request
// is answered all the same, and a slow request ends at its deadline.
TEST_P(HttpHostileTest, SlowClientsHoldNoWorkerAndMeetTheirDeadline) {
  HttpServerSettings http;
  http.threads = 1;
  http.requestSeconds = 3;
  http.keepAliveSeconds = 30;
  StartServer(http);

  std::vector<std::unique_ptr<RawSocket>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<RawSocket>(port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send(i % 2 ? "POST /Client/LoginWithCustomId HTTP/1.1\r\n"
                            : "POST /Client/LoginWithCustomId HTTP/1.1\r\nContent-Length: 500\r\n\r\n{");
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    for (int t = 0; t < 30 && !stop; ++t) {
      for (size_t i = 0; i < slow.size(); ++i) slow[i]->Send(i % 2 ? "X-Slow: 1\r\n" : " ");
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });

  {
    RawSocket honest(port());
    ASSERT_TRUE(honest.connected());
    honest.Send(Post(routes::LoginWithCustomId, "", kLogin));
    std::string answer = honest.ReadAnswer();
    EXPECT_EQ(StatusOf(answer), 200) << "an honest request waited behind slow clients";
  }
  // The slow ones are answered 408 and closed, though they never stopped sending.
  for (auto& s : slow) {
    std::string answer = s->ReadUntilClosed(25);
    EXPECT_EQ(StatusOf(answer), 408) << answer;
    EXPECT_TRUE(s->closed());
  }
  stop = true;
  trickle.join();
}

TEST_P(HttpHostileTest, ConnectionsAreLimitedPerAddress) {
  HttpServerSettings http;
  http.maxConnectionsPerAddress = 3;
  http.keepAliveSeconds = 30;
  StartServer(http);
  std::vector<std::unique_ptr<RawSocket>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawSocket>(port(), "127.0.0.2"));
  // Let the server take them before the next one knocks.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  RawSocket greedy(port(), "127.0.0.2");
  std::string refused = greedy.ReadUntilClosed();
  EXPECT_EQ(StatusOf(refused), 503) << refused;
  EXPECT_NE(refused.find("too many connections from this address"), std::string::npos) << refused;
  // Another address is served, and so is the first once a slot is free.
  RawSocket other(port(), "127.0.0.1");
  other.Send(Post(routes::LoginWithCustomId, "", kLogin));
  EXPECT_EQ(StatusOf(other.ReadAnswer()), 200);
  // (The server sees the close a moment later: knock until it has.)
  idle.pop_back();
  int status = 0;
  for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    RawSocket again(port(), "127.0.0.2");
    again.Send(Post(routes::LoginWithCustomId, "", kLogin));
    status = StatusOf(again.ReadAnswer());
  }
  EXPECT_EQ(status, 200);
}

}  // namespace
INSTANTIATE_TEST_SUITE_P(Databases, HttpHostileTest, ::testing::Values("SQLite"), DatabaseName);
}  // namespace backend_test
