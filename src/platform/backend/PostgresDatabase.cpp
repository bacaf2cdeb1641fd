// PostgreSQL behind the Database interface: a small pool of connections, one
// transaction per connection at a time, at READ COMMITTED. The storage's
// statements are written so that this isolation is enough (conditional
// updates, upserts, and a row lock on the account where a rule reads before
// it writes); a transaction that still loses a race is run again.
//
// A build without PostgreSQL support (SANDBOX_WITH_POSTGRES=OFF, no libpqxx)
// keeps OpenPostgresDatabase, which then refuses with the reason.
#include "platform/backend/Database.h"

#if !SANDBOX_WITH_POSTGRES

namespace platform::backend {

std::unique_ptr<Database> OpenPostgresDatabase(const std::string&, int) {
  throw DatabaseError("this build has no PostgreSQL support (configured with SANDBOX_WITH_POSTGRES=OFF)");
}

}  // namespace platform::backend

#else

#include <pqxx/pqxx>

#include <condition_variable>
#include <mutex>

#include "platform/backend/Database.h"

namespace platform::backend {

namespace {

class PostgresSession final : public SqlSession {
 public:
  explicit PostgresSession(pqxx::work& txn) : txn_(txn) {}

  std::vector<SqlRow> Query(std::string_view sql, std::initializer_list<SqlValue> params) override {
    pqxx::result result = Run(sql, params);
    std::vector<SqlRow> rows;
    rows.reserve(result.size());
    for (const auto& r : result) {
      SqlRow row(r.size());
      for (pqxx::row::size_type c = 0; c < r.size(); ++c)
        if (!r[c].is_null()) row[c] = std::string(r[c].c_str(), r[c].size());
      rows.push_back(std::move(row));
    }
    return rows;
  }

  int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    return Run(sql, params).affected_rows();
  }

 private:
  pqxx::result Run(std::string_view sql, std::initializer_list<SqlValue> params) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    std::vector<const char*> values;
    for (const auto& p : params) {
      if (auto* i = std::get_if<int64_t>(&p)) texts.push_back(std::to_string(*i));
      else if (auto* s = std::get_if<std::string>(&p)) texts.push_back(*s);
      else texts.emplace_back();
    }
    size_t k = 0;
    for (const auto& p : params) {
      values.push_back(IsNull(p) ? nullptr : texts[k].c_str());
      ++k;
    }
    return txn_.exec_params(std::string(sql), pqxx::prepare::make_dynamic_params(values));
  }

  pqxx::work& txn_;
};

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(const std::string& connectionString, int connections)
      : connectionString_(connectionString) {
    if (connections < 1) connections = 1;
    for (int i = 0; i < connections; ++i) idle_.push_back(Connect());
  }

  void Transaction(const std::function<void(SqlSession&)>& work) override {
    constexpr int kAttempts = 8;
    for (int attempt = 1;; ++attempt) {
      auto connection = Acquire();
      try {
        {
          pqxx::work txn(*connection);
          PostgresSession session(txn);
          work(session);
          txn.commit();
        }
        Release(std::move(connection));
        return;
      } catch (const pqxx::transaction_rollback&) {
        Release(std::move(connection));
        if (attempt == kAttempts)
          throw DatabaseError("PostgreSQL transaction kept conflicting with others");
      } catch (const pqxx::broken_connection& e) {
        // Put a fresh connection back so the pool keeps its size.
        Release(TryConnect());
        if (attempt >= 2) throw DatabaseError(std::string("PostgreSQL connection lost: ") + e.what());
      } catch (const pqxx::failure& e) {
        Release(std::move(connection));
        throw DatabaseError(std::string("PostgreSQL: ") + e.what());
      } catch (...) {
        Release(std::move(connection));
        throw;
      }
    }
  }

  const char* Kind() const override { return "PostgreSQL"; }

 private:
  std::unique_ptr<pqxx::connection> Connect() {
    try {
      return std::make_unique<pqxx::connection>(connectionString_);
    } catch (const std::exception& e) {
      // libpq's message names host and database, never the password.
      throw DatabaseError(std::string("cannot connect to PostgreSQL: ") + e.what());
    }
  }

  std::unique_ptr<pqxx::connection> TryConnect() {
    try {
      return Connect();
    } catch (const DatabaseError&) {
      return nullptr;
    }
  }

  std::unique_ptr<pqxx::connection> Acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty(); });
    auto connection = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    if (!connection || !connection->is_open()) {
      connection = TryConnect();
      if (!connection) {
        Release(nullptr);  // the slot stays, for a later attempt to reconnect
        throw DatabaseError("PostgreSQL is unreachable");
      }
    }
    return connection;
  }

  void Release(std::unique_ptr<pqxx::connection> connection) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(connection));
    }
    available_.notify_one();
  }

  std::string connectionString_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<pqxx::connection>> idle_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgresDatabase(const std::string& connectionString,
                                               int connections) {
  return std::make_unique<PostgresDatabase>(connectionString, connections);
}

}  // namespace platform::backend

#endif  // SANDBOX_WITH_POSTGRES
