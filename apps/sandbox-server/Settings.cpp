/*
 * Turns the command line, a config file and one environment variable into a filled Settings
 * object. A table pairs each setting's name and help text with a small function that checks the
 * value and stores it. ReadSettings puts the defaults and the environment's secret in place first,
 * then lets parsing run those functions over them, so later sources win. Checks and limits that
 * depend on several settings come last, once all values are known.
 */
#include "Settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/core/CommandLine.h"
#include "platform/core/ConfigFile.h"

namespace sandbox_server {

namespace {

using platform::core::ReadSecretFile;
using platform::core::SettingKind;
using Value = platform::core::SettingValue;
using Entry = platform::core::SettingEntry<Settings>;

// Built on the first call and shared afterwards. The range given to Whole or Number is what makes
// the cast behind it lossless: a port of at most 65535 fits uint16_t. Defaults in the help texts
// are only words; the real ones are in Settings and at the top of ReadSettings, so both places
// have to change together.
const std::vector<Entry>& Entries() {
  static const std::vector<Entry> entries = {
      {"address", "ADDR", "IPv4 address to listen on (default 0.0.0.0: all)",
       [](Settings& s, const Value& v) { s.udp.bindAddress = v.text; }},
      {"port", "N", "UDP port (default 5055; 0 picks a free one)",
       [](Settings& s, const Value& v) { s.udp.port = static_cast<uint16_t>(v.Whole(0, 65535)); }},
      {"port-file", "FILE", "write the port listened on to FILE",
       [](Settings& s, const Value& v) { s.portFile = v.text; }},
      {"max-clients", "N", "clients at once, at most 4000 (default 4000)",
       [](Settings& s, const Value& v) { s.server.maxClients = static_cast<size_t>(v.Whole(1, 4000)); }},
      {"max-rooms", "N", "rooms at once (default 500)",
       [](Settings& s, const Value& v) { s.server.maxRooms = static_cast<size_t>(v.Whole(1, 100000)); }},
      {"max-players-per-room", "N", "1 to 255 (default 16; also the size of rooms created with 0)",
       [](Settings& s, const Value& v) { s.server.maxPlayersPerRoom = static_cast<int>(v.Whole(1, 255)); }},
      {"max-objects-per-room", "N", "live network objects per room (default 4000)",
       [](Settings& s, const Value& v) { s.server.maxObjectsPerRoom = static_cast<size_t>(v.Whole(1, 1000000)); }},
      {"max-message-bytes", "N", "largest message a client may send (default 65536)",
       [](Settings& s, const Value& v) { s.server.maxMessageBytes = static_cast<size_t>(v.Whole(256, 16 << 20)); }},
      {"max-messages-per-second", "N", "sustained messages per client (default 200)",
       [](Settings& s, const Value& v) { s.server.maxMessagesPerSecond = v.Number(1, 100000); }},
      {"message-burst", "N", "messages a client may send at once (default 5000)",
       [](Settings& s, const Value& v) { s.server.messageBurst = v.Number(1, 1000000); }},
      {"max-bytes-per-second", "N", "sustained bytes per client (default 1048576)",
       [](Settings& s, const Value& v) { s.server.maxBytesPerSecond = v.Number(1024, 1e10); }},
      {"byte-burst", "N",
       "bytes a client may send at once (default 8388608);\n"
       "a client over a limit, or sending a malformed message,\n"
       "is disconnected with the reason",
       [](Settings& s, const Value& v) { s.server.byteBurst = v.Number(65536, 1e10); }},
      {"max-pending-per-address", "N",
       "connections from one address that have not greeted yet\n"
       "(default 16); more are refused with the reason",
       [](Settings& s, const Value& v) { s.server.maxPendingPerAddress = static_cast<size_t>(v.Whole(1, 4095)); }},
      {"max-pending", "N",
       "connections that have not greeted yet, in all (default\n"
       "1024); beyond, a newcomer takes the place of the oldest\n"
       "waiting connection of the address holding the most",
       [](Settings& s, const Value& v) { s.server.maxPendingTotal = static_cast<size_t>(v.Whole(1, 4095)); }},
      {"greeting-timeout", "SECONDS", "a connection that has not greeted by then is closed (default 10)",
       [](Settings& s, const Value& v) { s.server.greetingTimeoutSeconds = v.Number(1, 600); }},
      {"rejoin-grace", "SECONDS",
       "a player whose connection drops in a room keeps its place this long for its return (default 20; 0: off)",
       [](Settings& s, const Value& v) { s.server.rejoinGraceSeconds = v.Number(0, 600); }},
      {"max-buffered-bytes-per-room", "N",
       "bytes of buffered calls a room keeps (default 4194304);\n"
       "a call beyond is delivered but not kept",
       [](Settings& s, const Value& v) {
         // The upper bound is 1073741824 bytes, or 1 GiB, and 0 is accepted.
         s.server.maxBufferedBytesPerRoom = static_cast<size_t>(v.Whole(0, 1LL << 30));
       }},
      {"max-buffered-bytes-per-sender", "N", "of those, one player's (default 1048576)",
       [](Settings& s, const Value& v) {
         // Checked against its own range only, not against the room's total. With the defaults,
         // 1048576 of 4194304, one player can fill a quarter of the room's buffer.
         s.server.maxBufferedBytesPerSender = static_cast<size_t>(v.Whole(0, 1LL << 30));
       }},
      {"app-id", "ID",
       "the networking application id tokens must be issued for\n"
       "(default: any application signed with the secret)",
       [](Settings& s, const Value& v) { s.applicationId = v.text; }},
      {"app-version", "V", "the application version clients must run (default: any)",
       [](Settings& s, const Value& v) { s.server.appVersion = v.text; }},
      {"secret-file", "FILE",
       "file holding the backend's token secret, which signs the\n"
       "networking tokens; also \"secret = ...\" in the config file\n"
       "or the environment variable SANDBOX_BACKEND_SECRET.\n"
       "Required unless --accept-any-token is given.",
       [](Settings& s, const Value& v) {
         // The file is read while the settings are being parsed, so its content is already in
         // place when ReadSettings tests for an empty secret.
         s.tokenSecret = ReadSecretFile(v.where, v.text);
         // Tells where the secret came from and never holds the secret itself. Each place that
         // sets tokenSecret sets this too, so the pair always matches.
         s.secretSource = "the file " + v.text;
       }},
      {"secret", "", "use --secret-file, the config file or SANDBOX_BACKEND_SECRET",
       [](Settings& s, const Value& v) {
         // FileOnly keeps this setting to the config file. A secret typed as a flag would show up
         // in the system's process list, so the help text points to the other ways.
         s.tokenSecret = v.text;
         s.secretSource = v.where;
       },
       SettingKind::FileOnly},
      {"accept-any-token", "",
       "development only: accept every client without checking\n"
       "its networking token (off by default)",
       [](Settings& s, const Value& v) { s.acceptAnyToken = v.Flag(); }, SettingKind::Flag},
      {"timeout-ms", "N", "a client that answers nothing for this long is dropped (default 10000)",
       [](Settings& s, const Value& v) {
         // One setting drives both transport limits, the minimum being half the maximum: 10000
         // gives 5000 and 10000, and the smallest accepted value, 200, gives 100 and 200.
         auto ms = static_cast<uint32_t>(v.Whole(200, 600000));
         s.udp.timeoutMaximumMs = ms;
         s.udp.timeoutMinimumMs = ms / 2;
       }},
      {"ping-interval-ms", "N", "keep-alive interval of idle connections (default 500)",
       [](Settings& s, const Value& v) { s.udp.pingIntervalMs = static_cast<uint32_t>(v.Whole(10, 60000)); }},
      {"max-backlog-bytes", "N",
       "data waiting for one client before it is dropped as too\n"
       "slow (default 4194304)",
       [](Settings& s, const Value& v) { s.udp.maxBacklogBytes = static_cast<size_t>(v.Whole(65536, 1LL << 30)); }},
      {"tick-rate", "HZ", "server steps per second; messages go out once per step (default 50)",
       [](Settings& s, const Value& v) { s.tickRate = v.Number(1, 1000); }},
      {"summary-interval", "SECONDS", "how often a one-line summary is logged (default 60)",
       [](Settings& s, const Value& v) { s.summaryIntervalSeconds = v.Number(1, 86400); }},
      {"log-level", "LEVEL", "debug, info, warning, error or off (default info)",
       [](Settings& s, const Value& v) {
         // On success the level is written straight into the settings. Otherwise the value is
         // reported as bad, together with the words that are accepted.
         if (!platform::core::ParseLogLevel(v.text, s.logLevel)) v.Bad("debug, info, warning, error or off");
       }},
  };
  return entries;
}

}  // namespace

// Returns nothing when the server may start, or the exit status to end with. Two transport limits
// are derived after parsing: 500 clients give 564 peers, and the most allowed, 4000, gives 4064,
// still under the cap of 4095. A message limit of 65536 bytes becomes 131072 for the transport.
std::optional<int> ReadSettings(const std::vector<std::string>& args, Settings& s, std::ostream& out,
                                std::ostream& err) {
  // Clears whatever the caller's object held, so nothing from an earlier call survives into this
  // one.
  s = Settings();
  // What is not set keeps the networking server's defaults, a bit more
  // patient with players than the transport's own.
  s.udp.timeoutMinimumMs = 5000;
  // The same pair that --timeout-ms 10000 would produce, which keeps the default named in its help
  // text true.
  s.udp.timeoutMaximumMs = 10000;
  s.udp.maxPeers = 4095;

  platform::core::CommandLine cli("sandbox-server",
                                  "sandbox-server: the networking service (master server, lobby and rooms) over UDP.");
  cli.AcceptConfigFile();
  // The table's functions write into s during Parse, so every default has to be in s before that
  // call.
  platform::core::AddSettings(cli, s, Entries());
  cli.SetFooter("Every setting can also be given in the config file as \"SETTING = VALUE\".\n"
                "Stops cleanly on SIGINT or SIGTERM: every client is told, then the rooms close.");

  // The environment's secret comes first: the config file and flags override it.
  if (const char* env = std::getenv("SANDBOX_BACKEND_SECRET"); env && *env) {
    // A variable that is set but empty counts as not set, which leaves the secret empty for the
    // check after parsing.
    s.tokenSecret = env;
    s.secretSource = "SANDBOX_BACKEND_SECRET";
  }
  // Everything below needs the final values and so has to stay after this call. A returned status
  // is passed on unchanged.
  if (auto exit = cli.Parse(args, out, err)) return exit;
  // Tested only now because any of the three sources may have supplied the secret. With
  // --accept-any-token an empty secret is allowed, and giving both is no error.
  if (!s.acceptAnyToken && s.tokenSecret.empty())
    return cli.UsageFailure("no token secret: give the backend's secret with --secret-file, \"secret = ...\" in the "
                            "config file or SANDBOX_BACKEND_SECRET (or --accept-any-token for development)",
                            err);
  // Room for the refusals of a full server to be delivered with their reason.
  s.udp.maxPeers = std::min<size_t>(4095, s.server.maxClients + 64);
  // The transport reassembles a bit more than the server accepts, so that an
  // oversized message is refused by the server with its reason.
  s.udp.maxMessageBytes = s.server.maxMessageBytes * 2;
  // The derived transport limits are set only on the way to this return, so s is complete only
  // when no status comes back.
  return std::nullopt;
}

}  // namespace sandbox_server
