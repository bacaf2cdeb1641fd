// The SQLite files' modes: the database holds every player's custom id.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "BackendFixture.h"

namespace backend_test {
namespace {

// The database holds every custom id, the only secret a sign-in needs.
TEST(SqliteFiles, TheDatabaseAndItsLogFilesAreReadableByTheOwnerOnly) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("backend-mode-" + crypto::RandomHex(6));
  fs::create_directories(dir);
  mode_t before = ::umask(022);
  auto modeOf = [](const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  };
  {
    auto db = OpenSqliteDatabase((dir / "new.db").string());
    db->Transaction([](SqlSession& sql) { sql.Execute("CREATE TABLE t (x INTEGER)"); });
    for (const char* name : {"new.db", "new.db-wal", "new.db-shm"}) EXPECT_EQ(modeOf(dir / name), 0600) << name;
  }
  // A database left readable by others is made private when opened.
  for (const char* name : {"old.db", "old.db-wal"}) {
    std::ofstream(dir / name);
    fs::permissions(dir / name, static_cast<fs::perms>(0644));
  }
  {
    auto db = OpenSqliteDatabase((dir / "old.db").string());
    db->Transaction([](SqlSession& sql) { sql.Execute("CREATE TABLE t (x INTEGER)"); });
    for (const char* name : {"old.db", "old.db-wal", "old.db-shm"}) EXPECT_EQ(modeOf(dir / name), 0600) << name;
  }
  ::umask(before);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace backend_test
