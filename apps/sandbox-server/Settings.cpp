#include "Settings.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "platform/core/ConfigFile.h"

namespace sandbox_server {

namespace {

using platform::core::LogLevel;
using platform::core::ReadSecretFile;


[[noreturn]] void Bad(const std::string& where, const std::string& key, const std::string& what,
                      const std::string& value) {
  throw std::runtime_error(where + ": " + key + " must be " + what + ", not '" + value + "'");
}

// One value of a setting, with the place it came from for the error messages.
struct Value {
  const std::string& where;
  const std::string& key;
  const std::string& text;

  long long Whole(long long min, long long max) const {
    try {
      size_t used = 0;
      long long n = std::stoll(text, &used);
      if (used == text.size() && n >= min && n <= max) return n;
    } catch (const std::exception&) {
    }
    Bad(where, key, "a whole number from " + std::to_string(min) + " to " + std::to_string(max), text);
  }
  double Number(double min, double max) const {
    try {
      size_t used = 0;
      double n = std::stod(text, &used);
      if (used == text.size() && std::isfinite(n) && n >= min && n <= max) return n;
    } catch (const std::exception&) {
    }
    std::ostringstream range;
    range << "a number from " << min << " to " << max;
    Bad(where, key, range.str(), text);
  }
  bool Flag() const {
    if (text == "true" || text == "yes" || text == "on" || text == "1") return true;
    if (text == "false" || text == "no" || text == "off" || text == "0") return false;
    Bad(where, key, "true or false", text);
  }
};


using Setter = std::function<void(Settings&, const Value&)>;

struct Entry {
  const char* key;
  Setter apply;
  bool fileOnly = false;  // secrets: a command line is visible to every user of the machine
};

const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"address", [](Settings& s, const Value& v) { s.udp.bindAddress = v.text; }},
      {"port", [](Settings& s, const Value& v) { s.udp.port = static_cast<uint16_t>(v.Whole(0, 65535)); }},
      {"port-file", [](Settings& s, const Value& v) { s.portFile = v.text; }},
      {"max-clients",
       [](Settings& s, const Value& v) { s.server.maxClients = static_cast<size_t>(v.Whole(1, 4000)); }},
      {"max-rooms", [](Settings& s, const Value& v) { s.server.maxRooms = static_cast<size_t>(v.Whole(1, 100000)); }},
      {"max-players-per-room",
       [](Settings& s, const Value& v) { s.server.maxPlayersPerRoom = static_cast<int>(v.Whole(1, 255)); }},
      {"max-objects-per-room",
       [](Settings& s, const Value& v) { s.server.maxObjectsPerRoom = static_cast<size_t>(v.Whole(1, 1000000)); }},
      {"max-message-bytes",
       [](Settings& s, const Value& v) { s.server.maxMessageBytes = static_cast<size_t>(v.Whole(256, 16 << 20)); }},
      {"max-messages-per-second",
       [](Settings& s, const Value& v) { s.server.maxMessagesPerSecond = v.Number(1, 100000); }},
      {"message-burst", [](Settings& s, const Value& v) { s.server.messageBurst = v.Number(1, 1000000); }},
      {"max-bytes-per-second", [](Settings& s, const Value& v) { s.server.maxBytesPerSecond = v.Number(1024, 1e10); }},
      {"byte-burst", [](Settings& s, const Value& v) { s.server.byteBurst = v.Number(65536, 1e10); }},
      {"max-pending-per-address",
       [](Settings& s, const Value& v) { s.server.maxPendingPerAddress = static_cast<size_t>(v.Whole(1, 4095)); }},
      {"max-pending",
       [](Settings& s, const Value& v) { s.server.maxPendingTotal = static_cast<size_t>(v.Whole(1, 4095)); }},
      {"greeting-timeout", [](Settings& s, const Value& v) { s.server.greetingTimeoutSeconds = v.Number(1, 600); }},
      {"max-buffered-bytes-per-room",
       [](Settings& s, const Value& v) {
         s.server.maxBufferedBytesPerRoom = static_cast<size_t>(v.Whole(0, 1LL << 30));
       }},
      {"max-buffered-bytes-per-sender",
       [](Settings& s, const Value& v) {
         s.server.maxBufferedBytesPerSender = static_cast<size_t>(v.Whole(0, 1LL << 30));
       }},
      {"app-id", [](Settings& s, const Value& v) { s.applicationId = v.text; }},
      {"app-version", [](Settings& s, const Value& v) { s.server.appVersion = v.text; }},
      {"secret-file",
       [](Settings& s, const Value& v) {
         s.tokenSecret = ReadSecretFile(v.where, v.text);
         s.secretSource = "the file " + v.text;
       }},
      {"secret",
       [](Settings& s, const Value& v) {
         s.tokenSecret = v.text;
         s.secretSource = v.where;
       },
       true},
      {"accept-any-token", [](Settings& s, const Value& v) { s.acceptAnyToken = v.Flag(); }},
      {"timeout-ms",
       [](Settings& s, const Value& v) {
         auto ms = static_cast<uint32_t>(v.Whole(200, 600000));
         s.udp.timeoutMaximumMs = ms;
         s.udp.timeoutMinimumMs = ms / 2;
       }},
      {"ping-interval-ms",
       [](Settings& s, const Value& v) { s.udp.pingIntervalMs = static_cast<uint32_t>(v.Whole(10, 60000)); }},
      {"max-backlog-bytes",
       [](Settings& s, const Value& v) { s.udp.maxBacklogBytes = static_cast<size_t>(v.Whole(65536, 1LL << 30)); }},
      {"tick-rate", [](Settings& s, const Value& v) { s.tickRate = v.Number(1, 1000); }},
      {"summary-interval", [](Settings& s, const Value& v) { s.summaryIntervalSeconds = v.Number(1, 86400); }},
      {"log-level",
       [](Settings& s, const Value& v) {
         if (!platform::core::ParseLogLevel(v.text, s.logLevel))
           Bad(v.where, v.key, "debug, info, warning, error or off", v.text);
       }},
  };
  return entries;
}

void Apply(Settings& s, const std::string& where, const std::string& key, const std::string& text, bool fromFile) {
  for (const Entry& e : Entries()) {
    if (key != e.key) continue;
    if (e.fileOnly && !fromFile)
      throw std::runtime_error(where + ": --" + key + " is not accepted on the command line (others can read it); use --" +
                               key + "-file, the config file or SANDBOX_BACKEND_SECRET");
    e.apply(s, Value{where, key, text});
    return;
  }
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
  // What is not set keeps the networking server's defaults, a bit more
  // patient with players than the transport's own.
  s.udp.timeoutMinimumMs = 5000;
  s.udp.timeoutMaximumMs = 10000;
  s.udp.maxPeers = 4095;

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
    if (size_t eq = key.find('='); eq != std::string::npos) {
      value = key.substr(eq + 1);
      key.resize(eq);
    } else if (key == "accept-any-token") {
      value = "true";
    } else {
      if (i + 1 >= args.size()) throw std::runtime_error("--" + key + " needs a value");
      value = args[++i];
    }
    if (key == "config") configPath = value;
    else flags.emplace_back(key, value);
  }

  if (const char* env = std::getenv("SANDBOX_BACKEND_SECRET"); env && *env) {
    s.tokenSecret = env;
    s.secretSource = "SANDBOX_BACKEND_SECRET";
  }
  if (!configPath.empty()) ReadConfigFile(s, configPath);
  for (const auto& [key, value] : flags) Apply(s, "--" + key, key, value, false);
  // Room for the refusals of a full server to be delivered with their reason.
  s.udp.maxPeers = std::min<size_t>(4095, s.server.maxClients + 64);
  // The transport reassembles a bit more than the server accepts, so that an
  // oversized message is refused by the server with its reason.
  s.udp.maxMessageBytes = s.server.maxMessageBytes * 2;
  return s;
}

std::string HelpText() {
  return R"(sandbox-server: the networking service (master server, lobby and rooms) over UDP.

Usage: sandbox-server [--config FILE] [--SETTING VALUE ...]

Every setting can also be given in the config file as "SETTING = VALUE" (one
per line, # starts a comment); flags override the file.

  --address ADDR               IPv4 address to listen on (default 0.0.0.0: all)
  --port N                     UDP port (default 5055; 0 picks a free one)
  --port-file FILE             write the port listened on to FILE
  --max-clients N              clients at once, at most 4000 (default 4000)
  --max-rooms N                rooms at once (default 500)
  --max-players-per-room N     1 to 255 (default 16; also the size of rooms created with 0)
  --max-objects-per-room N     live network objects per room (default 4000)
  --max-message-bytes N        largest message a client may send (default 65536)
  --max-messages-per-second N  sustained messages per client (default 200)
  --message-burst N            messages a client may send at once (default 5000)
  --max-bytes-per-second N     sustained bytes per client (default 1048576)
  --byte-burst N               bytes a client may send at once (default 8388608)
                               a client over a limit, or sending a malformed
                               message, is disconnected with the reason
  --max-pending-per-address N  connections from one address that have not greeted yet
                               (default 16); more are refused with the reason
  --max-pending N              connections that have not greeted yet, in all (default
                               1024); beyond, a newcomer takes the place of the oldest
                               waiting connection of the address holding the most
  --greeting-timeout SECONDS   a connection that has not greeted by then is closed
                               (default 10)
  --max-buffered-bytes-per-room N    bytes of buffered calls a room keeps (default
                               4194304); a call beyond is delivered but not kept
  --max-buffered-bytes-per-sender N  of those, one player's (default 1048576)
  --app-id ID                  the networking application id tokens must be issued for
                               (default: any application signed with the secret)
  --app-version V              the application version clients must run (default: any)
  --secret-file FILE           file holding the backend's token secret, which signs the
                               networking tokens; also "secret = ..." in the config file
                               or the environment variable SANDBOX_BACKEND_SECRET.
                               Required unless --accept-any-token is given.
  --accept-any-token           development only: accept every client without checking
                               its networking token (off by default)
  --timeout-ms N               a client that answers nothing for this long is dropped
                               (default 10000)
  --ping-interval-ms N         keep-alive interval of idle connections (default 500)
  --max-backlog-bytes N        data waiting for one client before it is dropped as too
                               slow (default 4194304)
  --tick-rate HZ               server steps per second; messages go out once per step
                               (default 50)
  --summary-interval SECONDS   how often a one-line summary is logged (default 60)
  --log-level LEVEL            debug, info, warning, error or off (default info)
  --help                       this text

Stops cleanly on SIGINT or SIGTERM: every client is told, then the rooms close.
)";
}

}  // namespace sandbox_server
