/*
 * Turns parsed settings into a wired-up engine. AddOnlineFlags ties command-line options to the
 * settings' fields, and SetUpOnline, which has to run after parsing, copies those fields into the
 * network client and the lobby. With a backend address it also builds an account object that owns
 * the backend client, and leaves callbacks on the account and the lobby that run later, when items
 * are saved or loaded or a connection is prepared. Failures come back as false with a message
 * naming the flag at fault.
 */
#include "Online.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>

#include "backend/AccountInfo.h"
#include "backend/ServiceManager.h"
#include "levels/SaveLoadManager.h"
#include "lobby/LobbySettings.h"
#include "platform/backend/BackendClient.h"
#include "platform/backend/GameService.h"
#include "platform/net/NetworkClient.h"
#include "platform/net_udp/UdpTransport.h"

namespace sandbox {

using platform::core::TextInto;

// The defaults quoted in the help texts are typed by hand. The real ones are the initializers in
// OnlineSettings, so a change to one needs the same change to the other. The store page, privacy
// and chat links have no flag here.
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
  cli.Add("game-service", "PROVIDER", "the phone platform's game service the account links to: local or none (default local)",
          TextInto(s.gameService));
  cli.Add("game-service-secret-file", "FILE",
          "the secret the local game service shares with the backend (its --game-service-secret-file);\n"
          "without it linking is off", TextInto(s.gameServiceSecretFile));
}

namespace {

bool ReadHostPort(const std::string& text, std::string& host, int& port) {
  size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  host = text.substr(0, colon);
  const char* begin = text.data() + colon + 1;
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(begin, end, port);
  // Reaching the end matters as much as the parse: from_chars reads 5055 out of "5055x" without an
  // error and stops at the x. Zero, negative and above 65535 are refused too.
  return error == std::errc() && at == end && port > 0 && port <= 65535;
}

}  // namespace

bool SetUpOnline(platform::engine::Engine& engine, const OnlineSettings& s, std::string& error) {
  std::string host;
  int port = 0;
  // Here the parse only validates; the network client is given the unsplit text below.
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
  // Without a backend the setup ends here: no account is created, prepareConnection stays as it
  // was, and the game service setting is not checked.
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
  account.titleId = s.titleId;
  account.applicationId = s.applicationId;
  account.UseClient(std::move(client));
  // The offline inventory lives beside the level files, in the data folder.
  const std::string folder = engine.application().persistentDataPath().string() + "/";
  // The callbacks outlive this call, so folder is captured by value, while the engine is held by
  // reference and must still exist when they run.
  account.saveOfflineItems = [&engine, folder](const Backend::InventoryItems& items) {
    SaveLoadManager::Files(engine).Save(items, "OfflineItems", folder);
  };
  account.loadOfflineItems = [&engine, folder]() -> std::optional<Backend::InventoryItems> {
    auto& files = SaveLoadManager::Files(engine);
    // An empty optional tells the account that nothing was saved yet, which differs from a saved
    // list with no items.
    if (!files.SaveExists("OfflineItems", folder)) return std::nullopt;
    return files.Load<levels::InventoryList>("OfflineItems", folder);
  };
  // "local" with no secret file matches neither branch, so setup succeeds with linking off.
  if (s.gameService == "local" && !s.gameServiceSecretFile.empty()) {
    std::ifstream in(s.gameServiceSecretFile);
    // Trailing whitespace is then trimmed, so a file holding "abc" and a newline gives "abc".
    std::string secret((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back()))) secret.pop_back();
    if (!in && secret.empty()) {
      error = fmt::format("--game-service-secret-file: \"{}\" cannot be read", s.gameServiceSecretFile);
      return false;
    }
    if (auto* services = Backend::ServiceManager::Instance(engine))
      services->UseGameService(platform::backend::MakeLocalGameService(
          engine.mainThread(), {secret, "local-" + engine.application().deviceUniqueIdentifier(), 300, nullptr}));
  } else if (s.gameService != "local" && s.gameService != "none") {
    error = fmt::format("--game-service: \"{}\" is not local or none", s.gameService);
    return false;
  }
  // The account is looked up on each call, not captured. One of the two branches answers through
  // done.
  lobby.prepareConnection = [&engine](lobby::LobbySettings::Done done) {
    if (auto* account = Backend::AccountInfo::Instance(engine))
      account->PrepareConnection(std::move(done));
    else
      done("There is no backend to sign in to");
  };
  return true;
}

}  // namespace sandbox
