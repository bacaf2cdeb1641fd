// The SQL layer under the backend's storage: one interface over SQLite and
// PostgreSQL, with bound parameters only.
//
// SQL is written once with PostgreSQL-style placeholders ($1, $2, ...); the
// SQLite side reads them as its numbered parameters. Statements use only what
// both dialects share (TEXT, BIGINT, INTEGER, ON CONFLICT, RETURNING).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::backend {

// NULL, an integer or a text.
using SqlValue = std::variant<std::monostate, int64_t, std::string>;
using SqlRow = std::vector<SqlValue>;

// A failure of the database itself (connection lost, disk full, bad SQL).
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

bool IsNull(const SqlValue& v);
// Integers come back as integers from SQLite and as text from PostgreSQL.
int64_t AsInt(const SqlValue& v);
std::string AsText(const SqlValue& v);

// The statements of one transaction.
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual std::vector<SqlRow> Query(std::string_view sql,
                                    std::initializer_list<SqlValue> params = {}) = 0;
  // Returns the number of rows changed.
  virtual int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params = {}) = 0;
};

class Database {
 public:
  virtual ~Database() = default;
  // Runs `work` in one transaction: committed when it returns, rolled back when
  // it throws (the exception goes on to the caller). A transaction that lost a
  // race to another (a deadlock or serialisation failure) is run again, so
  // `work` must not have effects outside the database.
  virtual void Transaction(const std::function<void(SqlSession&)>& work) = 0;
  // "SQLite" or "PostgreSQL", for logs.
  virtual const char* Kind() const = 0;
};

// Opens (creating when missing) an SQLite file in WAL mode; ":memory:" is a
// private in-memory database. Throws DatabaseError.
std::unique_ptr<Database> OpenSqliteDatabase(const std::string& path);
// Connects to PostgreSQL with a libpq connection string, with a pool of
// `connections` connections. Throws DatabaseError.
std::unique_ptr<Database> OpenPostgresDatabase(const std::string& connectionString,
                                               int connections = 8);

}  // namespace platform::backend
