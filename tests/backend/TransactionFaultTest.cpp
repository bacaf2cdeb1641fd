// A purchase refused or failed after it has written inside its transaction
// leaves nothing behind. The refusals are forced by a database decorator that
// answers one statement as a conflicting write would, or fails it as a lost
// connection would, after the debit has been made.
#include "BackendFixture.h"

namespace backend_test {
namespace {

// Makes one chosen statement of a purchase fail, then compares the stored data before and after.
// Arm gives FaultyDatabase a statement prefix and a fault; each Transaction wraps the real session
// in a FaultySession that refers to those same fields, and the first matching statement uses the
// fault up. Every other statement reaches the real database, so the earlier writes of the purchase
// are real and there is something to undo. A test has to arm after its preparing purchases and
// before the call it examines, then read armed() to learn whether the fault was met.
enum class Fault { NoRowsBack, Throw };

// Passes every statement through, except the first one starting with
// `prefix` while armed.
class FaultySession final : public SqlSession {
 public:
  FaultySession(SqlSession& inner, const std::string& prefix, Fault fault, bool& armed)
      : inner_(inner), prefix_(prefix), fault_(fault), armed_(armed) {}

  std::vector<SqlRow> Query(std::string_view sql, std::initializer_list<SqlValue> params) override {
    // On a hit the statement never reaches the inner session, so it writes nothing itself; the
    // caller merely sees no rows, while what it wrote earlier in the transaction stands until the
    // rollback.
    if (Hit(sql)) return {};
    return inner_.Query(sql, params);
  }
  int64_t Execute(std::string_view sql, std::initializer_list<SqlValue> params) override {
    if (Hit(sql)) return 0;
    return inner_.Execute(sql, params);
  }

 private:
  // Matches only at the very start of the text and by exact case: "INSERT INTO purchases" hits a
  // statement that begins so, not one that holds those words further on.
  bool Hit(std::string_view sql) {
    if (!armed_ || sql.rfind(prefix_, 0) != 0) return false;
    // Disarming comes before the throw. Set after it, the flag would stay up, armed() would report
    // a fault that was never met, and the repeated purchase would fail too.
    armed_ = false;
    if (fault_ == Fault::Throw) throw DatabaseError("connection lost (forced by the test)");
    return true;
  }

  SqlSession& inner_;
  // Refers to the string inside FaultyDatabase, so a session must not outlive that database;
  // Transaction keeps it on the stack for one run of the work.
  const std::string& prefix_;
  Fault fault_;
  // A reference rather than a copy, because the hit has to show in the database's own flag: the
  // next transaction gets a new session, and the tests read armed() from outside.
  bool& armed_;
};

class FaultyDatabase final : public Database {
 public:
  explicit FaultyDatabase(std::unique_ptr<Database> inner) : inner_(std::move(inner)) {}

  // The fault waits across transactions until a matching statement comes. Arming again before that
  // replaces the waiting one, so only one fault is pending at a time.
  void Arm(std::string prefix, Fault fault) {
    prefix_ = std::move(prefix);
    fault_ = fault;
    armed_ = true;
  }
  bool armed() const { return armed_; }

  void Transaction(const std::function<void(SqlSession&)>& work) override {
    // The inner database still runs the transaction. What the work throws passes through this
    // lambda to the inner Transaction, just as it would without the decorator.
    inner_->Transaction([&](SqlSession& sql) {
      FaultySession faulty(sql, prefix_, fault_, armed_);
      work(faulty);
    });
  }
  const char* Kind() const override { return inner_->Kind(); }

 private:
  std::unique_ptr<Database> inner_;
  std::string prefix_;
  Fault fault_ = Fault::NoRowsBack;
  bool armed_ = false;
};

class TransactionFaultTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be asked for here;
    // otherwise the lines below would go on with a fixture that was not fully set up.
    if (IsSkipped()) return;
    // The same data, opened once more through the decorator.
    const DatabaseSettings& where = database_->settings();
    auto inner = where.postgres.empty() ? OpenSqliteDatabase(where.sqlitePath) : OpenPostgresDatabase(where.postgres, 2);
    auto faulty = std::make_unique<FaultyDatabase>(std::move(inner));
    // Taken before the move hands the decorator over to Storage. The pointer owns nothing and is
    // good only as long as faultyService_ lives.
    faulty_ = faulty.get();
    faultyService_ = std::make_unique<BackendService>(std::make_unique<Storage>(std::move(faulty)),
                                                      TestSettings(&now_), log_);
  }

  // Reads the counter straight from the table, since neither a balance nor an inventory would show
  // that it had moved. A player without an account row makes at(0) throw instead of giving -1.
  int64_t ItemSeq(const std::string& playerId) {
    int64_t seq = -1;
    service_->storage().database().Transaction([&](SqlSession& sql) {
      seq = AsInt(sql.Query("SELECT item_seq FROM accounts WHERE player_id = $1", {playerId}).at(0).at(0));
    });
    return seq;
  }

  FaultyDatabase* faulty_ = nullptr;
  std::unique_ptr<BackendService> faultyService_;
};

TEST_P(TransactionFaultTest, APurchaseStoppedAfterItsDebitLeavesNothingBehind) {
  struct Case {
    const char* what;
    PurchaseItemRequest request;
    const char* statement;
    Fault fault;
    std::optional<ErrorCode> refusal;  // none: the database error is thrown
  };
  const Case cases[] = {
      {"a non-stackable grant that finds the item owned", {"Hat", 200, "GM", "pStore", ""}, "INSERT INTO inventory",
       Fault::NoRowsBack, ErrorCode::ItemAlreadyOwned},
      {"a stackable grant whose record fails", {"Medkit", 100, "GM", "iStore", ""}, "INSERT INTO purchases",
       Fault::Throw, std::nullopt},
      {"a non-stackable grant whose record fails", {"Hat", 200, "GM", "pStore", ""}, "INSERT INTO purchases",
       Fault::Throw, std::nullopt},
      {"a grant whose insert fails", {"Cape", 3, "VM", "pStore", ""}, "INSERT INTO inventory", Fault::Throw,
       std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string playerId;
    std::string ticket = SignIn("device-" + std::to_string(n++), &playerId);
    // Has to come before Arm, or this purchase could use up the fault. It also gives the account
    // something to lose: the 1000 GM of a new account stand at 900 before the case begins, and
    // must stand there again after the failure.
    ASSERT_TRUE(faultyService_->PurchaseItem(ticket, {"Medkit", 100, "GM", "iStore", ""}).ok());
    int32_t gm = Balance(ticket, "GM"), vm = Balance(ticket, "VM");
    auto inventory = Inventory(ticket);
    int64_t purchases = service_->storage().CountRows("purchases");
    int64_t seq = ItemSeq(playerId);

    faulty_->Arm(c.statement, c.fault);
    // The two faults come out differently: missing rows are turned into a refusal in the result,
    // while a DatabaseError travels out of PurchaseItem.
    if (c.refusal) {
      auto result = faultyService_->PurchaseItem(ticket, c.request);
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().code, *c.refusal) << result.error().ReportText();
    } else {
      EXPECT_THROW(faultyService_->PurchaseItem(ticket, c.request), DatabaseError);
    }
    // A flag still up would mean that the failure above had another cause, and that the fault
    // would strike the repeated purchase below instead.
    EXPECT_FALSE(faulty_->armed()) << "the forced fault was never reached";

    EXPECT_EQ(Balance(ticket, "GM"), gm);
    EXPECT_EQ(Balance(ticket, "VM"), vm);
    EXPECT_EQ(Inventory(ticket).size(), inventory.size());
    EXPECT_EQ(service_->storage().CountRows("purchases"), purchases);
    EXPECT_EQ(ItemSeq(playerId), seq);
    // And the same purchase without the fault goes through.
    auto result = faultyService_->PurchaseItem(ticket, c.request);
    ASSERT_TRUE(result.ok()) << result.error().ReportText();
    // One row more than before the failed try, not two: the failure left no record of its own.
    EXPECT_EQ(service_->storage().CountRows("purchases"), purchases + 1);
  }
}

// The free chest grants items, then currency, then records the opening: a
// failure at any of those steps grants nothing and does not use up the period.
TEST_P(TransactionFaultTest, AFreeChestThatFailsMidGrantLeavesNothingBehind) {
  const char* steps[] = {"INSERT INTO inventory", "INSERT INTO balances", "INSERT INTO purchases"};
  int n = 0;
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    std::string playerId;
    std::string ticket = SignIn("chest-" + std::to_string(n++), &playerId);
    const int32_t vm = Balance(ticket, "VM");
    const int64_t seq = ItemSeq(playerId);
    const int64_t purchases = service_->storage().CountRows("purchases");
    faulty_->Arm(step, Fault::Throw);
    EXPECT_THROW(faultyService_->PurchaseItem(ticket, {"DailyChest", 0, "GD", "", ""}), DatabaseError);
    EXPECT_FALSE(faulty_->armed()) << "the forced fault was never reached";
    EXPECT_EQ(Balance(ticket, "VM"), vm);
    EXPECT_TRUE(Inventory(ticket).empty());
    EXPECT_EQ(ItemSeq(playerId), seq);
    EXPECT_EQ(service_->storage().CountRows("purchases"), purchases);

    // Opened again without moving the clock, so a period used up by the failed try would show as a
    // refusal here.
    auto opened = faultyService_->PurchaseItem(ticket, {"DailyChest", 0, "GD", "", ""});
    ASSERT_TRUE(opened.ok()) << opened.error().ReportText();
    // One chest is worth 2 VM and two inventory entries. Exactly that much shows that no part of
    // the failed try was added on top.
    EXPECT_EQ(Balance(ticket, "VM"), vm + 2);
    EXPECT_EQ(Inventory(ticket).size(), 2u);
  }
}

// Through the HTTP-less request path too: the answer is an error, the data as before.
TEST_P(TransactionFaultTest, AFailedPurchaseRequestAnswersAServerError) {
  std::string ticket = SignIn("device-1");
  faulty_->Arm("INSERT INTO purchases", Fault::Throw);
  // Handle has to turn the DatabaseError, which PurchaseItem lets through in the tests above, into
  // an answer; if it escaped, the test would fail here.
  ServiceAnswer answer = faultyService_->Handle(
      "/Client/PurchaseItem", R"({"ItemId":"Medkit","Price":100,"VirtualCurrency":"GM","StoreId":"iStore"})", ticket);
  EXPECT_GE(answer.status, 500);
  EXPECT_EQ(Balance(ticket, "GM"), 1000);
  EXPECT_TRUE(Inventory(ticket).empty());
}

}  // namespace
BACKEND_TEST_ON_BOTH_DATABASES(TransactionFaultTest);

}  // namespace backend_test
