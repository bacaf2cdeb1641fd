// GET /health, as a load balancer asks it: the version and whether the
// database answers, over the real HTTP server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "BackendFixture.h"
#include "platform/backend/BackendHttpServer.h"

namespace backend_test {
namespace {

// One request on a fresh connection; the whole answer, read until the server
// closes (the request asks it to).
std::string Ask(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

const std::string kHealth = "GET /health HTTP/1.1\r\nHost: lb\r\nConnection: close\r\n\r\n";

int StatusOf(const std::string& answer) { return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0; }

nlohmann::json BodyOf(const std::string& answer) {
  size_t at = answer.find("\r\n\r\n");
  return nlohmann::json::parse(at == std::string::npos ? "" : answer.substr(at + 4), nullptr, false);
}

// A database whose connection can be cut, as a stopped database server would.
class CuttableDatabase final : public Database {
 public:
  explicit CuttableDatabase(std::unique_ptr<Database> inner) : inner_(std::move(inner)) {}
  void Transaction(const std::function<void(SqlSession&)>& work) override {
    if (cut) throw DatabaseError("server closed the connection unexpectedly (cut by the test)");
    inner_->Transaction(work);
  }
  const char* Kind() const override { return inner_->Kind(); }
  std::atomic<bool> cut{false};

 private:
  std::unique_ptr<Database> inner_;
};

class HealthTest : public BackendTest {
 protected:
  // Another connection to the fixture's database, migrated and seeded by it.
  std::unique_ptr<Database> OpenDatabase() {
    const DatabaseSettings& db = database_->settings();
    return db.postgres.empty() ? OpenSqliteDatabase(db.sqlitePath) : OpenPostgresDatabase(db.postgres, 1);
  }
};

TEST_P(HealthTest, AnswersTheVersionAndThatTheDatabaseIsReachable) {
  ServiceSettings settings = TestSettings(&now_);
  settings.version = "3.1.4";
  BackendService service(std::make_unique<Storage>(OpenDatabase()), settings, log_);
  HttpServerSettings http;
  http.port = 0;
  BackendHttpServer server(service, http, log_);
  ASSERT_TRUE(server.Start());

  std::string answer = Ask(server.port(), kHealth);
  EXPECT_EQ(StatusOf(answer), 200) << answer;
  EXPECT_NE(answer.find("Content-Type: application/json"), std::string::npos) << answer;
  EXPECT_EQ(BodyOf(answer), (nlohmann::json{{"version", "3.1.4"}, {"database", "reachable"}})) << answer;
  // It needs no session ticket, and the game's routes are still POST only.
  EXPECT_EQ(StatusOf(Ask(server.port(), "GET /Client/GetTitleData HTTP/1.1\r\nHost: lb\r\nConnection: close\r\n\r\n")),
            404);
}

TEST_P(HealthTest, ADatabaseThatDoesNotAnswerMakesTheBackendUnhealthy) {
  ServiceSettings settings = TestSettings(&now_);
  settings.version = "3.1.4";
  auto database = std::make_unique<CuttableDatabase>(OpenDatabase());
  CuttableDatabase& cuttable = *database;
  BackendService service(std::make_unique<Storage>(std::move(database)), settings, log_);
  HttpServerSettings http;
  http.port = 0;
  BackendHttpServer server(service, http, log_);
  ASSERT_TRUE(server.Start());

  cuttable.cut = true;
  std::string answer = Ask(server.port(), kHealth);
  EXPECT_EQ(StatusOf(answer), 503) << answer;
  EXPECT_EQ(BodyOf(answer), (nlohmann::json{{"version", "3.1.4"}, {"database", "unreachable"}})) << answer;
  EXPECT_TRUE(logLines_->Contains("the database is unreachable", platform::core::LogLevel::Warning));

  cuttable.cut = false;
  EXPECT_EQ(StatusOf(Ask(server.port(), kHealth)), 200) << "healthy again once the database answers";
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(HealthTest);
}  // namespace backend_test
