#include "Online.h"

#include <fmt/format.h>

#include <charconv>
#include <ctime>
#include <memory>

#include "backend/AccountInfo.h"
#include "lobby/LobbySettings.h"
#include "platform/backend/BackendClient.h"
#include "platform/net/NetworkClient.h"
#include "platform/net_udp/UdpTransport.h"

namespace sandbox {

using platform::core::TextInto;

void AddOnlineFlags(platform::core::CommandLine& cli, OnlineSettings& s) {
  cli.Add("server", "HOST:PORT", "the room server (sandbox-server) multiplayer connects to (default 127.0.0.1:5055)",
          TextInto(s.server));
  cli.Add("backend", "HOST:PORT",
          "the backend (sandbox-backend) that signs the device in and issues the networking token;\n"
          "without it multiplayer connects with no token (a server run with --accept-any-token)",
          TextInto(s.backend));
  cli.Add("title-id", "ID", "the backend's title (default sandbox)", TextInto(s.titleId));
  cli.Add("app-id", "ID", "the networking application id the token is asked for (default sandbox-net)",
          TextInto(s.applicationId));
  cli.Add("connect-timeout", "SECONDS",
          "the lobby gives up a connection, room creation or join after this long (default 20)",
          platform::core::NumberInto(s.connectTimeoutSeconds, 1, 3600));
}

namespace {

bool ReadHostPort(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(begin, end, port);
  return error == std::errc() && at == end && port > 0 && port <= 65535;
}

// Signs in (once) and asks for a networking token (again when the one held
// is about to run out), then sets the authentication values and goes on.
class SignIn {
 public:
  SignIn(platform::engine::Engine& engine, std::string applicationId)
      : engine_(engine), applicationId_(std::move(applicationId)) {}

  void operator()(const lobby::LobbySettings::Done& done) {
    Backend::AccountInfo* account = Backend::AccountInfo::Instance(engine_);
    platform::backend::BackendClient* client = account ? account->client() : nullptr;
    if (!client) {
      done("There is no backend to sign in to");
      return;
    }
    if (client->IsSignedIn()) {
      Token(*client, done);
      return;
    }
    client->LoginWithCustomId(
        {engine_.application().deviceUniqueIdentifier(), true},
        [this, done](const platform::backend::LoginResult&) {
          if (auto* account = Backend::AccountInfo::Instance(engine_); account && account->client())
            Token(*account->client(), done);
        },
        [this, done](const platform::backend::Error& e) { Failed("sign in to", e, done); });
  }

 private:
  void Token(platform::backend::BackendClient& client, const lobby::LobbySettings::Done& done) {
    constexpr int64_t kMargin = 60;  // seconds a token must still hold
    if (!token_.empty() && expiresAt_ - kMargin > static_cast<int64_t>(std::time(nullptr))) {
      Use(client.PlayerId(), done);
      return;
    }
    std::string player = client.PlayerId();
    client.GetNetworkToken(
        {applicationId_},
        [this, player, done](const platform::backend::NetworkTokenResult& result) {
          token_ = result.Token;
          expiresAt_ = result.ExpiresAt;
          Use(player, done);
        },
        [this, done](const platform::backend::Error& e) { Failed("get a networking token from", e, done); });
  }

  void Use(const std::string& player, const lobby::LobbySettings::Done& done) {
    platform::net::AuthValues auth;
    auth.AddParameter("username", player);
    auth.AddParameter("token", token_);
    engine_.Service<platform::net::NetworkClient>().SetAuthValues(std::move(auth));
    done("");
  }

  void Failed(const char* what, const platform::backend::Error& e, const lobby::LobbySettings::Done& done) {
    engine_.log().Warning("could not {} the backend: {}", what, e.ReportText());
    done(e.httpStatus == 0 ? "The backend could not be reached" : "The backend refused the sign-in");
  }

  platform::engine::Engine& engine_;
  std::string applicationId_;
  std::string token_;
  int64_t expiresAt_ = 0;
};

}  // namespace

bool SetUpOnline(platform::engine::Engine& engine, const OnlineSettings& s, std::string& error) {
  std::string host;
  int port = 0;
  if (!ReadHostPort(s.server, host, port)) {
    error = fmt::format("--server: \"{}\" is not HOST:PORT", s.server);
    return false;
  }
  auto& net = engine.Service<platform::net::NetworkClient>();
  net.settings().serverAddress = s.server;
  net.settings().applicationId = s.applicationId;
  platform::net::UseUdpTransport(net);

  auto& lobby = engine.Service<lobby::LobbySettings>();
  lobby.connectTimeoutSeconds = s.connectTimeoutSeconds;
  lobby.appStorePage = s.appStorePage;
  lobby.privacyPolicy = s.privacyPolicy;
  lobby.chatServerInvitation = s.chatServerInvitation;
  if (s.backend.empty()) return true;

  if (!ReadHostPort(s.backend, host, port)) {
    error = fmt::format("--backend: \"{}\" is not HOST:PORT", s.backend);
    return false;
  }
  platform::backend::HttpTransportSettings http;
  http.host = host;
  http.port = port;
  auto client = std::make_unique<platform::backend::BackendClient>(engine.mainThread(),
                                                                   platform::backend::MakeHttpTransport(http));
  client->SetTitleId(s.titleId);
  // The account outlives the lobby: it is kept over scene loads.
  platform::engine::GameObject& holder = engine.CreateGameObject("AccountInfo");
  auto& account = holder.AddComponent<Backend::AccountInfo>();
  account.UseClient(std::move(client));
  auto signIn = std::make_shared<SignIn>(engine, s.applicationId);
  lobby.prepareConnection = [signIn](lobby::LobbySettings::Done done) { (*signIn)(done); };
  return true;
}

}  // namespace sandbox
