// The database interfaces as a module would offer and use them: a small
// in-memory implementation of each, reached only through the interfaces
// and the _DB hook.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>

#include "base/BaseConsts.h"

namespace {

// One store shared by every connection of a TMemDB; lastId counts inserts and, since a transaction
// copies the whole Table, is restored with the rows on rollback.
struct Table {
  std::vector<TDBRow> rows;
  int64_t lastId = 0;
};

// Open succeeds only with a non-empty connection string; table_ is public so operations reach the
// rows through Mem.
class TMemConnection : public Implements<TInterfacedObject, IDBConnection> {
 public:
  explicit TMemConnection(Table& table) : table_(table) {}
  bool Open() override { return open_ = !text_.empty(); }
  void Close() override { open_ = false; }
  bool Connected() override { return open_; }
  std::string ConnectionString() override { return text_; }
  void SetConnectionString(const std::string& Value) override { text_ = Value; }
  std::string LastError() override { return open_ ? "" : "not connected"; }
  Table& table_;

 private:
  std::string text_;
  bool open_ = false;
};

// Assumes the connection is a TMemConnection, as every connection made in these tests is.
TMemConnection* Mem(IDBConnection* c) { return static_cast<TMemConnection*>(c); }

// The operation objects' shared part.
template <class I>
class TMemOper : public Implements<TInterfacedObject, I> {
 public:
  IPtr<IDBConnection> Connection() override { return conn_; }
  void SetConnection(IDBConnection* AConnection) override { conn_ = AConnection; }
  std::string LastError() override { return error_; }

 protected:
  // Each operation starts here: error_ is reset, then the shared table comes back, or null with
  // "not connected" when no connection is set or it is closed.
  Table* Ready() {
    error_ = conn_ && conn_->Connected() ? "" : "not connected";
    return error_.empty() ? &Mem(conn_.get())->table_ : nullptr;
  }
  IPtr<IDBConnection> conn_;
  std::string error_;
};

// "INSERT" appends the parameters as a row; anything else changes nothing.
class TMemOperConnection : public TMemOper<IOperConnection> {
 public:
  // Gives -1 when not connected, 0 for any statement not starting with INSERT, and 1 after
  // appending Params as a row; ExecSQL("UPDATE", {}) thus gives 0 and leaves lastId alone.
  int32_t ExecSQL(const std::string& SQL, const TValueList& Params) override {
    Table* t = Ready();
    if (!t) return -1;
    if (SQL.rfind("INSERT", 0) != 0) return 0;
    t->rows.push_back(Params);
    ++t->lastId;
    return 1;
  }
  int64_t LastInsertId() override { return Ready() ? Mem(conn_.get())->table_.lastId : 0; }
  // A transaction is a full copy of the table: BeginTrans snapshots it, Rollback writes it back,
  // Commit drops it. A second BeginTrans while a snapshot is held returns false.
  bool BeginTrans() override {
    Table* t = Ready();
    if (!t || saved_) return false;
    saved_ = *t;
    return true;
  }
  // Commit needs no connection and only drops the snapshot, so a second Commit returns false.
  bool Commit() override { return saved_ ? (saved_.reset(), true) : false; }
  bool Rollback() override {
    // With the connection closed, Rollback changes nothing and keeps the snapshot.
    if (!saved_ || !Ready()) return false;
    Mem(conn_.get())->table_ = *saved_;
    saved_.reset();
    return true;
  }
  bool InTransaction() override { return saved_.has_value(); }

 private:
  std::optional<Table> saved_;
};

class TMemOperQuery : public TMemOper<IOperQuery> {
 public:
  std::vector<TDBRow> Query(const std::string&, const TValueList&) override {
    Table* t = Ready();
    return t ? t->rows : std::vector<TDBRow>{};
  }
};

class TMemDB : public Implements<TInterfacedObject, IDB> {
 public:
  // table_ is declared before default_, so it exists when the default connection takes a reference
  // to it; freed_ must outlive this object.
  explicit TMemDB(bool& freed) : freed_(freed), default_(new TMemConnection(table_)) {}
  ~TMemDB() override { freed_ = true; }
  bool Open(const std::string& ConnectionString) override {
    default_->SetConnectionString(ConnectionString);
    return default_->Open();
  }
  void Close() override { default_->Close(); }
  bool Connected() override { return default_->Connected(); }
  // A new connection shares the table but starts closed with no connection string.
  IPtr<IDBConnection> NewConnection() override { return IPtr<IDBConnection>(new TMemConnection(table_)); }
  // A null connection means the database's default one.
  IPtr<IOperConnection> NewOperConnection(IDBConnection* AConnection) override {
    IPtr<IOperConnection> op(new TMemOperConnection);
    op->SetConnection(AConnection ? AConnection : default_.get());
    return op;
  }
  IPtr<IOperQuery> NewOperQuery(IDBConnection* AConnection) override {
    IPtr<IOperQuery> op(new TMemOperQuery);
    op->SetConnection(AConnection ? AConnection : default_.get());
    return op;
  }
  int32_t ExecSQL(const std::string& SQL, const TValueList& Params) override {
    // One-shot calls build a fresh operation on the default connection, so they see the same table
    // as operations on other connections.
    return NewOperConnection(nullptr)->ExecSQL(SQL, Params);
  }
  std::vector<TDBRow> Query(const std::string& SQL, const TValueList& Params) override {
    return NewOperQuery(nullptr)->Query(SQL, Params);
  }
  std::string DatabaseName() override { return default_->ConnectionString(); }
  std::string LastError() override { return default_->LastError(); }

 private:
  bool& freed_;
  Table table_;
  IPtr<IDBConnection> default_;
};

// First column of each row as text, or an empty string for a row with no columns.
std::vector<std::string> Texts(const std::vector<TDBRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.empty() ? "" : r[0].AsText());
  return out;
}

TEST(DBIntf, AServiceIsUsedThroughTheHookAndTheInterfacesAlone) {
  bool freed = false;
  _DB = IPtr<IDB>(new TMemDB(freed));
  IDB* db = _DB.get();

  EXPECT_FALSE(db->Connected());
  // The default connection is still closed, so the insert gives -1 and the error reads "not
  // connected".
  EXPECT_EQ(db->ExecSQL("INSERT", {"early"}), -1);
  EXPECT_EQ(db->LastError(), "not connected");
  ASSERT_TRUE(db->Open("memory"));
  EXPECT_EQ(db->DatabaseName(), "memory");
  EXPECT_EQ(db->ExecSQL("INSERT", {"a"}), 1);
  EXPECT_EQ(db->ExecSQL("UPDATE", {}), 0);
  EXPECT_EQ(Texts(db->Query("SELECT", {})), std::vector<std::string>{"a"});

  // A second connection with its own operation objects.
  IPtr<IDBConnection> conn = db->NewConnection();
  EXPECT_FALSE(conn->Connected());
  conn->SetConnectionString("memory");
  EXPECT_EQ(conn->ConnectionString(), "memory");
  ASSERT_TRUE(conn->Open());
  EXPECT_EQ(conn->LastError(), "");
  IPtr<IOperConnection> exec = db->NewOperConnection(conn.get());
  IPtr<IOperQuery> query = db->NewOperQuery(conn.get());
  EXPECT_EQ(exec->Connection(), conn);
  IOperInterface* common = query.get();  // the shared part, as any operation
  EXPECT_EQ(common->Connection(), conn);

  ASSERT_TRUE(exec->BeginTrans());
  EXPECT_TRUE(exec->InTransaction());
  EXPECT_FALSE(exec->BeginTrans());
  EXPECT_EQ(exec->ExecSQL("INSERT", {"b"}), 1);
  // lastId is shared: "a" made it 1, this insert makes it 2.
  EXPECT_EQ(exec->LastInsertId(), 2);
  // The query operation already sees the uncommitted "b"; nothing isolates it.
  EXPECT_EQ(Texts(query->Query("SELECT", {})), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(exec->Rollback());
  EXPECT_FALSE(exec->InTransaction());
  EXPECT_EQ(Texts(query->Query("SELECT", {})), std::vector<std::string>{"a"});
  ASSERT_TRUE(exec->BeginTrans());
  exec->ExecSQL("INSERT", {"c"});
  EXPECT_TRUE(exec->Commit());
  EXPECT_FALSE(exec->Commit());

  conn->Close();
  common->SetConnection(conn.get());
  // conn was closed, so setting it again through the shared part still leaves the query failing.
  EXPECT_TRUE(query->Query("SELECT", {}).empty());
  EXPECT_EQ(query->LastError(), "not connected");
  // The default connection is still open: committed "c" remains, rolled-back "b" is gone.
  EXPECT_EQ(Texts(db->Query("SELECT", {})), (std::vector<std::string>{"a", "c"}));
  db->Close();
  EXPECT_FALSE(db->Connected());

  // Base's end lets the service go.
  exec = nullptr;
  query = nullptr;
  conn = nullptr;
  BaseUnitEnd();
  EXPECT_TRUE(freed);
}

#if defined(__GNUC__)
// The table slot of a virtual operation: under the Itanium C++ ABI a pointer
// to a virtual member holds 1 + the slot's byte offset.
template <class F, class C>
size_t Slot(F C::*operation) {
  // The ABI's two-word member pointer: the function word, then the this-adjustment.
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } rep;
  static_assert(sizeof rep == sizeof operation);
  std::memcpy(&rep, &operation, sizeof rep);
  // A virtual entry holds 1 + byte offset, so with 8-byte pointers offset 24 gives (25 - 1) / 8 =
  // slot 3.
  return (rep.ptr - 1) / sizeof(void*);
}

// Modules call the operations by slot: the three of the base interface come
// first, then each interface's own in declared order.
TEST(DBIntf, OperationsKeepTheirSlots) {
  // IOperConnection.ExecSQL and IOperQuery.Query both sit at 6, right after IOperInterface's
  // operations at 3 to 5.
  struct Case {
    const char* name;
    size_t slot, expected;
  } cases[] = {
      {"IDB.Open", Slot(&IDB::Open), 3},
      {"IDB.Close", Slot(&IDB::Close), 4},
      {"IDB.Connected", Slot(&IDB::Connected), 5},
      {"IDB.NewConnection", Slot(&IDB::NewConnection), 6},
      {"IDB.NewOperConnection", Slot(&IDB::NewOperConnection), 7},
      {"IDB.NewOperQuery", Slot(&IDB::NewOperQuery), 8},
      {"IDB.ExecSQL", Slot(&IDB::ExecSQL), 9},
      {"IDB.Query", Slot(&IDB::Query), 10},
      {"IDB.DatabaseName", Slot(&IDB::DatabaseName), 11},
      {"IDB.LastError", Slot(&IDB::LastError), 12},
      {"IDBConnection.Open", Slot(&IDBConnection::Open), 3},
      {"IDBConnection.LastError", Slot(&IDBConnection::LastError), 8},
      {"IOperInterface.Connection", Slot(&IOperInterface::Connection), 3},
      {"IOperInterface.LastError", Slot(&IOperInterface::LastError), 5},
      {"IOperConnection.ExecSQL", Slot(&IOperConnection::ExecSQL), 6},
      {"IOperConnection.InTransaction", Slot(&IOperConnection::InTransaction), 11},
      {"IOperQuery.Query", Slot(&IOperQuery::Query), 6},
  };
  // The name is streamed so a failure shows which operation moved.
  for (const auto& c : cases) EXPECT_EQ(c.slot, c.expected) << c.name;
}
#endif

// Each interface has an identity of its own: an object asked for one it
// does not offer says so, and one it offers answers with that part.
TEST(DBIntf, EachInterfaceAnswersForItselfOnly) {
  // Pinned to exact strings, so any change to these identifiers fails here.
  EXPECT_EQ(GUIDToString(IDB::IID), "{FC3B34E7-55E3-492E-B029-31646DC7522C}");
  EXPECT_EQ(GUIDToString(IDBConnection::IID), "{C2AF5DCA-985A-4915-B2CB-4F3FDD321BA5}");
  const TGUID ids[] = {IInterface::IID, IDB::IID, IDBConnection::IID, IOperInterface::IID, IOperConnection::IID,
                       IOperQuery::IID};
  // Each of the six identifiers is compared once with every later one.
  for (size_t i = 0; i < std::size(ids); ++i)
    for (size_t j = i + 1; j < std::size(ids); ++j)
      EXPECT_FALSE(ids[i] == ids[j]) << GUIDToString(ids[i]);

  Table table;
  IPtr<IDBConnection> conn(new TMemConnection(table));
  IPtr<IOperQuery> query(new TMemOperQuery);
  IPtr<IOperConnection> exec(new TMemOperConnection);
  IPtr<IOperQuery> asQuery;
  IPtr<IOperConnection> asExec;
  // Lookup is by identifier: a query operation is refused as a connection operation and the
  // reverse, and a connection offers neither.
  EXPECT_FALSE(Supports<IOperConnection>(query, asExec));
  EXPECT_FALSE(Supports<IOperQuery>(exec, asQuery));
  EXPECT_FALSE(Supports<IOperQuery>(conn, asQuery));
  ASSERT_TRUE(Supports<IOperQuery>(query, asQuery));
  // On success the output points at the same object as the input.
  EXPECT_EQ(asQuery.get(), query.get());
  ASSERT_TRUE(Supports<IOperConnection>(exec, asExec));
  EXPECT_EQ(asExec.get(), exec.get());
}

}  // namespace
