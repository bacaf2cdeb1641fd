/*
 * Turns the program's flags, config file and one environment variable into a filled Settings
 * object. A single table pairs a setting's name and help text with a small function that checks
 * the value's text and stores it in the Settings it is handed. ReadSettings lays down the
 * defaults, gives the table to the command-line parser, stores the environment's secret and parses
 * last, so that later sources write over earlier ones. Range and format checks sit in the table's
 * functions, next to the field they guard, and not in the code that later uses the settings.
 */
#include "Settings.h"

#include <cstdlib>
#include <sstream>

#include "platform/core/CommandLine.h"
#include "platform/core/ConfigFile.h"
#include "platform/core/ProgramPaths.h"

namespace sandbox_backend {

namespace {

using platform::core::ReadSecretFile;
using platform::core::SettingKind;
using platform::core::TrimSpace;
using Value = platform::core::SettingValue;
using Entry = platform::core::SettingEntry<Settings>;

// "GM:500,VM:1"
void ReadAdvertGrant(Settings& s, const Value& v) {
  auto& amounts = s.service.grants.advertAmounts;
  // A given list replaces the built-in grants instead of adding to them: "VM:2" alone leaves no GM
  // entry. A list with nothing between its commas leaves the map empty.
  amounts.clear();
  std::stringstream list(v.text);
  std::string entry;
  while (std::getline(list, entry, ',')) {
    entry = TrimSpace(entry);
    size_t colon = entry.find(':');
    if (entry.empty()) continue;
    // The colon was looked up in the trimmed entry, so " :500" has it at position 0 and is refused
    // for want of a currency, just as "GM" is for want of a colon. Blank entries were skipped
    // before this, which lets "GM:500,,VM:1" and a trailing comma pass.
    if (colon == std::string::npos || colon == 0) v.Bad("a list like GM:500,VM:1");
    // The amount is wrapped as a value of its own, with the place and key of the whole setting, so
    // that it goes through the same number check as a plain numeric setting and still carries
    // where it came from.
    Value amount{v.where, v.key, TrimSpace(entry.substr(colon + 1))};
    // Both sides of the colon are trimmed, so "GM : 500" stores 500 under "GM". A currency named
    // twice keeps its last amount: "GM:5,GM:7" gives 7. The upper bound fits in int32_t, so the
    // cast loses nothing.
    amounts[TrimSpace(entry.substr(0, colon))] = static_cast<int32_t>(amount.Whole(1, 1'000'000));
  }
}

// The secrets themselves are refused as flags: a command line is visible to
// every user of the machine.
const std::vector<Entry>& Entries() {
  // Built once, on the first call. The functions capture nothing and get their Settings as an
  // argument, so the shared table holds no state of a particular run. A default named in a help
  // text is only text: the value itself comes from Settings or ReadSettings, and the two must be
  // changed together.
  static const std::vector<Entry> entries = {
      {"address", "ADDR", "address to listen on (default 127.0.0.1)",
       [](Settings& s, const Value& v) { s.http.address = v.text; }},
      {"port", "N", "port to listen on (default 8420; 0 picks a free one)",
       [](Settings& s, const Value& v) { s.http.port = static_cast<int>(v.Whole(0, 65535)); }},
      {"port-file", "FILE", "write the port listened on to FILE",
       [](Settings& s, const Value& v) { s.portFile = v.text; }},
      {"threads", "N",
       "requests answered at once (default 8); only whole\n"
       "requests reach these workers, so slow clients hold none",
       [](Settings& s, const Value& v) { s.http.threads = static_cast<int>(v.Whole(1, 256)); }},
      {"max-connections", "N",
       "connections open at once (default 512); beyond, a new\n"
       "one is answered 503 and closed",
       [](Settings& s, const Value& v) { s.http.maxConnections = static_cast<int>(v.Whole(1, 1'000'000)); }},
      {"max-connections-per-address", "N", "connections open at once from one address (default 64)",
       [](Settings& s, const Value& v) {
         // This limit is not compared with max-connections, so a larger number is accepted here.
         // With the documented defaults of 64 and 512, eight addresses at their limit use up all
         // the connections.
         s.http.maxConnectionsPerAddress = static_cast<int>(v.Whole(1, 1'000'000));
       }},
      {"request-timeout", "SECONDS",
       "a request's headers and body must arrive within this\n"
       "time of its first byte, or it is answered 408 (default 10)",
       [](Settings& s, const Value& v) { s.http.requestSeconds = static_cast<int>(v.Whole(1, 3600)); }},
      {"keep-alive-timeout", "SECONDS", "an idle connection is closed after this long (default 3)",
       [](Settings& s, const Value& v) { s.http.keepAliveSeconds = static_cast<int>(v.Whole(1, 3600)); }},
      {"write-timeout", "SECONDS",
       "an answer the client does not read within this time is\n"
       "dropped with its connection (default 10)",
       [](Settings& s, const Value& v) { s.http.writeSeconds = static_cast<int>(v.Whole(1, 3600)); }},
      {"max-header-bytes", "BYTES", "largest request line and headers (default 16384)",
       [](Settings& s, const Value& v) { s.http.maxHeaderBytes = static_cast<int>(v.Whole(1024, 1 << 20)); }},
      {"database", "FILE", "SQLite database file (default sandbox-backend.db)",
       [](Settings& s, const Value& v) { s.database.sqlitePath = v.text; }},
      {"postgres", "CONNINFO",
       "use PostgreSQL instead, e.g. \"host=db dbname=sandbox user=backend\"\n"
       "(put a password in ~/.pgpass or PGPASSWORD, not here)",
       [](Settings& s, const Value& v) { s.database.postgres = v.text; }},
      {"postgres-connections", "N", "PostgreSQL connections (default 8)",
       [](Settings& s, const Value& v) { s.database.postgresConnections = static_cast<int>(v.Whole(1, 256)); }},
      {"seed", "FILE",
       "catalogue seed loaded into an empty database\n"
       "(default: ../share/sandbox/backend/seed.json from the program's folder)",
       [](Settings& s, const Value& v) { s.seedPath = v.text; }},
      {"title-id", "ID", "the title this backend serves (default sandbox)",
       [](Settings& s, const Value& v) { s.service.titleId = v.text; }},
      {"secret-file", "FILE",
       "file holding the secret that signs networking tokens;\n"
       "also \"secret = ...\" in the config file or the environment\n"
       "variable SANDBOX_BACKEND_SECRET. The networking server\n"
       "needs the same secret. Without one, a random secret is\n"
       "made for this run only.",
       [](Settings& s, const Value& v) {
         // The file is read while the settings are being parsed. This entry, "secret" and the
         // environment variable all fill the same tokenSecret, so the one applied last wins.
         s.service.tokenSecret = ReadSecretFile(v.where, v.text);
         // Set together with the secret, so that the source logged at start-up is that of the
         // secret in force. It holds the file's path, not its content.
         s.secretSource = "the file " + v.text;
       }},
      {"secret", "", "use --secret-file, the config file or SANDBOX_BACKEND_SECRET",
       [](Settings& s, const Value& v) {
         // The value is the secret itself, which is why this entry is marked FileOnly below; only
         // its place is kept for the log.
         s.service.tokenSecret = v.text;
         s.secretSource = v.where;
       },
       SettingKind::FileOnly},
      {"game-service-secret-file", "FILE",
       "secret shared with the game service for account linking\n"
       "(also \"game-service-secret = ...\"); linking is off without it",
       [](Settings& s, const Value& v) { s.service.gameServiceSecret = ReadSecretFile(v.where, v.text); }},
      {"game-service-secret", "", "use --game-service-secret-file or the config file",
       [](Settings& s, const Value& v) { s.service.gameServiceSecret = v.text; }, SettingKind::FileOnly},
      {"token-lifetime", "SECONDS", "networking token lifetime (default 3600)",
       [](Settings& s, const Value& v) { s.service.tokenLifetimeSeconds = v.Whole(10, 30LL * 24 * 3600); }},
      {"session-lifetime", "SECONDS", "session ticket lifetime (default 86400)",
       [](Settings& s, const Value& v) { s.service.sessionLifetimeSeconds = v.Whole(60, 365LL * 24 * 3600); }},
      {"max-body", "BYTES",
       "largest request body accepted (default 65536);\n"
       "compressed (Content-Encoding) and chunked bodies are refused",
       [](Settings& s, const Value& v) { s.service.maxBodyBytes = static_cast<size_t>(v.Whole(1024, 16 << 20)); }},
      {"room-grant-currency", "CODE", "currency of the in-room grant (default GM)",
       [](Settings& s, const Value& v) { s.service.grants.roomCurrency = v.text; }},
      {"room-grant-amount", "N", "amount of the in-room grant (default 500)",
       [](Settings& s, const Value& v) { s.service.grants.roomAmount = static_cast<int32_t>(v.Whole(0, 1'000'000)); }},
      {"room-grant-interval", "S", "seconds between in-room grants (default 300)",
       [](Settings& s, const Value& v) { s.service.grants.roomIntervalSeconds = v.Whole(1, 24 * 3600); }},
      {"room-grant-tolerance", "S", "how early an in-room grant may come (default 5)",
       [](Settings& s, const Value& v) { s.service.grants.roomToleranceSeconds = v.Whole(0, 3600); }},
      {"advert-grant", "LIST", "rewarded-advert grants, e.g. GM:500,VM:1 (the default)", ReadAdvertGrant},
      {"advert-grants-per-hour", "N", "rewarded-advert grants per account and hour (default 10)",
       [](Settings& s, const Value& v) {
         // Zero is accepted here, unlike for the grant interval and the free chest period, whose
         // ranges start at 1.
         s.service.grants.advertGrantsPerHour = static_cast<int>(v.Whole(0, 1000));
       }},
      {"free-chest-period", "SECONDS", "a free chest opens once per account in this time (default 86400)",
       [](Settings& s, const Value& v) { s.service.freeChestPeriodSeconds = v.Whole(1, 365LL * 24 * 3600); }},
      {"advert-secret-file", "FILE",
       "secret shared with the advertising provider, which signs the\n"
       "receipt of each rewarded advert watched to its end (also\n"
       "\"advert-secret = ...\"); rewarded adverts pay nothing without it",
       [](Settings& s, const Value& v) { s.service.advertSecret = ReadSecretFile(v.where, v.text); }},
      {"advert-secret", "", "use --advert-secret-file or the config file",
       [](Settings& s, const Value& v) { s.service.advertSecret = v.text; }, SettingKind::FileOnly},
      {"advert-receipt-lifetime", "SECONDS",
       "a rewarded advert's receipt is paid at most this long after\nthe advert ended (default 600)",
       [](Settings& s, const Value& v) { s.service.grants.advertReceiptLifetimeSeconds = v.Whole(10, 24 * 3600); }},
      {"log-level", "LEVEL", "debug, info, warning, error or off (default info)",
       [](Settings& s, const Value& v) {
         // The parsed level goes straight into the settings, and a false result means that the
         // text names no level. The logger is not touched here: main sets its level once all the
         // settings are read.
         if (!platform::core::ParseLogLevel(v.text, s.logLevel)) v.Bad("debug, info, warning, error or off");
       }},
  };
  // The table is returned by reference and lives until the program ends, so callers need not copy
  // it.
  return entries;
}

}  // namespace

// The order of the steps is the order of precedence: defaults, environment, then whatever the
// parser reads. When an exit code comes back, `s` may be only partly filled and is not meant to be
// used.
std::optional<int> ReadSettings(const std::vector<std::string>& args, Settings& s, std::ostream& out,
                                std::ostream& err) {
  // Clears whatever the caller's object held, so a second call does not inherit values from the
  // first. It has to come before the other steps, as it would wipe what they store.
  s = Settings();
  // This default depends on where the program is installed, so it is worked out at run time. It is
  // set before parsing so that a "seed" setting can replace it.
  s.seedPath = (platform::core::ProgramDataDir() / "backend" / "seed.json").string();

  platform::core::CommandLine cli("sandbox-backend",
                                  "sandbox-backend: the game backend (accounts, currencies, inventory, catalogue\n"
                                  "and stores, purchases, networking tokens) over HTTP with JSON bodies.");
  cli.AcceptConfigFile();
  // The parser gets `s` along with the table because the table's functions have no target of their
  // own.
  platform::core::AddSettings(cli, s, Entries());
  cli.SetFooter("Every setting can also be given in the config file as \"SETTING = VALUE\".\n"
                "Stops cleanly on SIGINT or SIGTERM.");

  // The environment's secret comes first: the config file and flags override it.
  if (const char* env = std::getenv("SANDBOX_BACKEND_SECRET"); env && *env) {
    // An empty variable counts as unset and does not get here. The secret then stays empty unless
    // the file or a flag supplies one.
    s.service.tokenSecret = env;
    s.secretSource = "SANDBOX_BACKEND_SECRET";
  }
  // Parsing comes last so that its values overwrite the seed path and the environment's secret
  // stored above.
  return cli.Parse(args, out, err);
}

}  // namespace sandbox_backend
