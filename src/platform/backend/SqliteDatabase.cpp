// SQLite behind the Database interface: one connection, one transaction at a
// time. SQLite lets only one writer in at once anyway; taking the write lock at
// BEGIN (IMMEDIATE) means a transaction never fails half-way on a lock.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/backend/Database.h"

namespace platform::backend {

namespace {

// "$1" -> "?1": SQLite's numbered parameters.
std::string ToSqlitePlaceholders(std::string_view sql) {
  // Only the dollar sign is replaced, so the length stays the same and "$12" becomes "?12". Quoted
  // text is not treated specially.
  std::string out(sql);
  for (size_t i = 0; i + 1 < out.size(); ++i)
    if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9') out[i] = '?';
  return out;
}

// The database holds every player's custom id, which is their only sign-in
// secret, so no other local user may read it. SQLite creates files with the
// process umask (0644 under the usual 022) and gives the -wal and -shm files
// the main file's mode, so the main file is made 0600 before SQLite opens it,
// and files left readable by an older version are tightened.
void KeepFilesPrivate(const std::string& path) {
  // These names are not handled as plain paths; creating a file for ":memory:" would leave a stray
  // one on disk.
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  // O_EXCL makes the open succeed only for a new file, so EEXIST is the ordinary case of a
  // database that is already there.
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    throw DatabaseError("cannot create SQLite database '" + path + "': " + std::strerror(errno));
  }
  for (const std::string& file : {path, path + "-wal", path + "-shm", path + "-journal"}) {
    struct stat st {};
    // Side files that do not exist are passed over. The mask 077 picks the group and other bits,
    // and the chmod below keeps only the owner's, so 0644 becomes 0600.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) continue;
    if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
      throw DatabaseError("the SQLite file '" + file + "' is readable by other users and cannot be made private: " +
                          std::strerror(errno));
  }
}

// SqlSession is a private base so that outside code can reach Query and Execute only through the
// session that Transaction hands to its work, that is, with the lock held and a transaction open.
class SqliteDatabase final : public Database, private SqlSession {
 public:
  explicit SqliteDatabase(const std::string& path) {
    KeepFilesPrivate(path);
    // NOMUTEX turns off SQLite's own locking of the connection, so mutex_ has to keep threads
    // apart.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      // A failed open usually still gives a handle, which holds the error text and must be closed.
      // The text is copied first because closing frees it.
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw DatabaseError("cannot open SQLite database '" + path + "': " + why);
    }
    sqlite3_busy_timeout(db_, 5000);
    Run("PRAGMA journal_mode=WAL");
    Run("PRAGMA synchronous=NORMAL");
    // SQLite keeps this setting per connection and ignores it inside a transaction, so it belongs
    // here.
    Run("PRAGMA foreign_keys=ON");
  }

  ~SqliteDatabase() override {
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  // Work must not call Transaction again, because the mutex is not recursive. An exception from
  // work undoes its changes and reaches the caller unchanged.
  void Transaction(const std::function<void(SqlSession&)>& work) override {
    std::lock_guard lock(mutex_);
    Run("BEGIN IMMEDIATE");
    try {
      work(*this);
    } catch (...) {
      // The result is ignored on purpose: some errors make SQLite roll back by itself, and a
      // failure here must not replace the original exception.
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    Run("COMMIT");
  }

  const char* Kind() const override { return "SQLite"; }

 private:
  std::vector<SqlRow> Query(std::string_view sql, std::initializer_list<SqlValue> params) override {
    sqlite3_stmt* stmt = Prepare(sql, params);
    std::vector<SqlRow> rows;
    int rc;
    // All rows are collected before returning, so the cached statement is free again and a caller
    // looping over the result can run the same SQL.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      int columns = sqlite3_column_count(stmt);
      SqlRow row(columns);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL: break;
          case SQLITE_INTEGER: row[c] = static_cast<int64_t>(sqlite3_column_int64(stmt, c)); break;
          // Reals and blobs come out as text as well. The explicit length keeps any zero bytes
          // inside the value.
          default:
            row[c] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                 sqlite3_column_bytes(stmt, c));
        }
      }
      rows.push_back(std::move(row));
    }
    Finish(stmt, rc, sql);
    return rows;
  }

  int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    sqlite3_stmt* stmt = Prepare(sql, params);
    int rc;
    // Rows a statement may produce are dropped, but stepping must go on until it is done for its
    // whole effect to take place.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    Finish(stmt, rc, sql);
    // SQLite counts the rows of the latest INSERT, UPDATE or DELETE, so the number means nothing
    // after other kinds of statement.
    return sqlite3_changes(db_);
  }

  // Statements are cached by their SQL text and kept until the destructor, so values belong in
  // params; building them into the text would add an entry for each value.
  sqlite3_stmt* Prepare(std::string_view sql, std::initializer_list<SqlValue> params) {
    auto key = std::string(sql);
    auto found = statements_.find(key);
    sqlite3_stmt* stmt = nullptr;
    if (found != statements_.end()) {
      stmt = found->second;
    } else {
      std::string text = ToSqlitePlaceholders(sql);
      if (sqlite3_prepare_v3(db_, text.c_str(), static_cast<int>(text.size()),
                             SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw DatabaseError(std::string("SQLite cannot prepare statement: ") + sqlite3_errmsg(db_));
      statements_.emplace(std::move(key), stmt);
    }
    // SQLite numbers parameters from 1, so the first value fills "$1" in the caller's SQL.
    int index = 1;
    for (const auto& p : params) {
      int rc = SQLITE_OK;
      if (auto* i = std::get_if<int64_t>(&p)) rc = sqlite3_bind_int64(stmt, index, *i);
      else if (auto* s = std::get_if<std::string>(&p))
        rc = sqlite3_bind_text(stmt, index, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      else rc = sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) {
        sqlite3_reset(stmt);
        throw DatabaseError(std::string("SQLite cannot bind a parameter: ") + sqlite3_errmsg(db_));
      }
      ++index;
    }
    return stmt;
  }

  void Finish(sqlite3_stmt* stmt, int rc, std::string_view sql) {
    // Resetting comes before the throw so that a failed statement can be reused from the cache.
    // SQLite still reports the failed step's error afterwards.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    if (rc != SQLITE_DONE)
      throw DatabaseError(std::string("SQLite statement failed: ") + sqlite3_errmsg(db_));
  }

  void Run(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
      // The message is allocated by SQLite, so it is copied and then released with sqlite3_free.
      std::string why = message ? message : sqlite3_errmsg(db_);
      sqlite3_free(message);
      throw DatabaseError(std::string("SQLite: ") + sql + ": " + why);
    }
  }

  sqlite3* db_ = nullptr;
  std::mutex mutex_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

bool IsNull(const SqlValue& v) { return std::holds_alternative<std::monostate>(v); }

int64_t AsInt(const SqlValue& v) {
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* s = std::get_if<std::string>(&v)) {
    try {
      return std::stoll(*s);
    } catch (const std::exception&) {
      throw DatabaseError("database returned '" + *s + "' where a number was expected");
    }
  }
  return 0;
}

// Null and empty text both give an empty string; use IsNull where the difference matters.
std::string AsText(const SqlValue& v) {
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return {};
}

std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path) {
  return std::make_unique<SqliteDatabase>(path);
}

}  // namespace platform::backend
