#include "Settings.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/core/ConfigFile.h"
#include "platform/core/ProgramPaths.h"

#include "platform/backend/Crypto.h"

namespace sandbox_backend {

namespace {

using platform::core::ReadSecretFile;
using platform::core::TrimSpace;

long long ParseNumber(const std::string& where, const std::string& key, const std::string& value, long long min,
                      long long max) {
  try {
    size_t used = 0;
    long long n = std::stoll(value, &used);
    if (used == value.size() && n >= min && n <= max) return n;
  } catch (const std::exception&) {
  }
  throw std::runtime_error(where + ": " + key + " must be a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", not '" + value + "'");
}


// Applies one setting. `fromFile` allows the secrets themselves, which are
// refused as flags: a command line is visible to every user of the machine.
void Apply(Settings& s, const std::string& where, const std::string& key, const std::string& value, bool fromFile) {
  auto number = [&](long long min, long long max) { return ParseNumber(where, key, value, min, max); };
  auto& grants = s.service.grants;
  if (key == "address") s.http.address = value;
  else if (key == "port") s.http.port = static_cast<int>(number(0, 65535));
  else if (key == "threads") s.http.threads = static_cast<int>(number(1, 256));
  else if (key == "max-connections") s.http.maxConnections = static_cast<int>(number(1, 1'000'000));
  else if (key == "max-connections-per-address")
    s.http.maxConnectionsPerAddress = static_cast<int>(number(1, 1'000'000));
  else if (key == "request-timeout") s.http.requestSeconds = static_cast<int>(number(1, 3600));
  else if (key == "write-timeout") s.http.writeSeconds = static_cast<int>(number(1, 3600));
  else if (key == "keep-alive-timeout") s.http.keepAliveSeconds = static_cast<int>(number(1, 3600));
  else if (key == "max-header-bytes") s.http.maxHeaderBytes = static_cast<int>(number(1024, 1 << 20));
  else if (key == "database") s.database.sqlitePath = value;
  else if (key == "postgres") s.database.postgres = value;
  else if (key == "postgres-connections") s.database.postgresConnections = static_cast<int>(number(1, 256));
  else if (key == "seed") s.seedPath = value;
  else if (key == "title-id") s.service.titleId = value;
  else if (key == "secret-file") {
    s.service.tokenSecret = ReadSecretFile(where, value);
    s.secretSource = "the file " + value;
  } else if (key == "secret" && fromFile) {
    s.service.tokenSecret = value;
    s.secretSource = where;
  } else if (key == "game-service-secret-file") s.service.gameServiceSecret = ReadSecretFile(where, value);
  else if (key == "game-service-secret" && fromFile) s.service.gameServiceSecret = value;
  else if (key == "token-lifetime") s.service.tokenLifetimeSeconds = number(10, 30LL * 24 * 3600);
  else if (key == "session-lifetime") s.service.sessionLifetimeSeconds = number(60, 365LL * 24 * 3600);
  else if (key == "max-body") s.service.maxBodyBytes = static_cast<size_t>(number(1024, 16 << 20));
  else if (key == "room-grant-currency") grants.roomCurrency = value;
  else if (key == "room-grant-amount") grants.roomAmount = static_cast<int32_t>(number(0, 1'000'000));
  else if (key == "room-grant-interval") grants.roomIntervalSeconds = number(1, 24 * 3600);
  else if (key == "room-grant-tolerance") grants.roomToleranceSeconds = number(0, 3600);
  else if (key == "advert-grants-per-hour") grants.advertGrantsPerHour = static_cast<int>(number(0, 1000));
  else if (key == "advert-grant") {
    // "GM:500,VM:1"
    grants.advertAmounts.clear();
    std::stringstream list(value);
    std::string entry;
    while (std::getline(list, entry, ',')) {
      entry = TrimSpace(entry);
      size_t colon = entry.find(':');
      if (entry.empty()) continue;
      if (colon == std::string::npos || colon == 0)
        throw std::runtime_error(where + ": advert-grant must read like GM:500,VM:1, not '" + value + "'");
      grants.advertAmounts[TrimSpace(entry.substr(0, colon))] =
          static_cast<int32_t>(ParseNumber(where, key, TrimSpace(entry.substr(colon + 1)), 1, 1'000'000));
    }
  } else if (key == "log-level") {
    if (!platform::core::ParseLogLevel(value, s.logLevel))
      throw std::runtime_error(where + ": log-level must be debug, info, warning, error or off, not '" + value + "'");
  } else if (key == "port-file") s.portFile = value;
  else if ((key == "secret" || key == "game-service-secret") && !fromFile)
    throw std::runtime_error(where + ": --" + key + " is not accepted on the command line (others can read it); use --" +
                             key + "-file, the config file or SANDBOX_BACKEND_SECRET");
  else
    throw std::runtime_error(where + ": unknown setting '" + key + "' (see --help)");
}

void ReadConfigFile(Settings& s, const std::string& path) {
  platform::core::ReadKeyValueFile(path, [&s](const std::string& where, const std::string& key, const std::string& value) {
    Apply(s, where, key, value, true);
  });
}

}  // namespace

Settings ReadSettings(const std::vector<std::string>& args) {
  Settings s;
  s.seedPath = (platform::core::ProgramDataDir() / "backend" / "seed.json").string();

  std::vector<std::pair<std::string, std::string>> flags;
  std::string configPath;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      s.help = true;
      return s;
    }
    if (arg.rfind("--", 0) != 0) throw std::runtime_error("unexpected argument '" + arg + "' (see --help)");
    std::string key = arg.substr(2), value;
    size_t eq = key.find('=');
    if (eq != std::string::npos) {
      value = key.substr(eq + 1);
      key = key.substr(0, eq);
    } else {
      if (i + 1 >= args.size()) throw std::runtime_error("--" + key + " needs a value");
      value = args[++i];
    }
    if (key == "config") configPath = value;
    else flags.emplace_back(key, value);
  }

  if (const char* env = std::getenv("SANDBOX_BACKEND_SECRET"); env && *env) {
    s.service.tokenSecret = env;
    s.secretSource = "SANDBOX_BACKEND_SECRET";
  }
  if (!configPath.empty()) ReadConfigFile(s, configPath);
  for (const auto& [key, value] : flags) Apply(s, "--" + key, key, value, false);
  return s;
}

std::string HelpText() {
  return R"(sandbox-backend: the game backend (accounts, currencies, inventory, catalogue
and stores, purchases, networking tokens) over HTTP with JSON bodies.

Usage: sandbox-backend [--config FILE] [--SETTING VALUE ...]

Every setting can also be given in the config file as "SETTING = VALUE" (one
per line, # starts a comment); flags override the file.

  --address ADDR             address to listen on (default 127.0.0.1)
  --port N                   port to listen on (default 8420; 0 picks a free one)
  --port-file FILE           write the port listened on to FILE
  --threads N                requests answered at once (default 8); only whole
                             requests reach these workers, so slow clients hold none
  --max-connections N        connections open at once (default 512); beyond, a new
                             one is answered 503 and closed
  --max-connections-per-address N
                             connections open at once from one address (default 64)
  --request-timeout SECONDS  a request's headers and body must arrive within this
                             time of its first byte, or it is answered 408 (default 10)
  --keep-alive-timeout SECONDS
                             an idle connection is closed after this long (default 3)
  --write-timeout SECONDS    an answer the client does not read within this time is
                             dropped with its connection (default 10)
  --max-header-bytes BYTES   largest request line and headers (default 16384)
  --database FILE            SQLite database file (default sandbox-backend.db)
  --postgres CONNINFO        use PostgreSQL instead, e.g. "host=db dbname=sandbox user=backend"
                             (put a password in ~/.pgpass or PGPASSWORD, not here)
  --postgres-connections N   PostgreSQL connections (default 8)
  --seed FILE                catalogue seed loaded into an empty database
                             (default: ../share/sandbox/backend/seed.json
                             from the program's folder)
  --title-id ID              the title this backend serves (default sandbox)
  --secret-file FILE         file holding the secret that signs networking tokens;
                             also "secret = ..." in the config file or the environment
                             variable SANDBOX_BACKEND_SECRET. The networking server
                             needs the same secret. Without one, a random secret is
                             made for this run only.
  --game-service-secret-file FILE
                             secret shared with the game service for account linking
                             (also "game-service-secret = ..."); linking is off without it
  --token-lifetime SECONDS   networking token lifetime (default 3600)
  --session-lifetime SECONDS session ticket lifetime (default 86400)
  --max-body BYTES           largest request body accepted (default 65536);
                             compressed (Content-Encoding) and chunked bodies are refused
  --room-grant-currency CODE currency of the in-room grant (default GM)
  --room-grant-amount N      amount of the in-room grant (default 500)
  --room-grant-interval S    seconds between in-room grants (default 300)
  --room-grant-tolerance S   how early an in-room grant may come (default 5)
  --advert-grant LIST        rewarded-advert grants, e.g. GM:500,VM:1 (the default)
  --advert-grants-per-hour N rewarded-advert grants per account and hour (default 10)
  --log-level LEVEL          debug, info, warning, error or off (default info)
  --help                     this text

Stops cleanly on SIGINT or SIGTERM.
)";
}

}  // namespace sandbox_backend
