// Database interfaces for a database service that a module may offer through
// Base's _DB hook; nothing in the system implements or calls them yet. The
// thread rule is the implementation's to state. Callers reach the operations
// by slot: keep their order and count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tessel/Intf.h"

struct IDBConnection;
struct IOperConnection;
struct IOperQuery;

// One row of a query result: the field values in column order.
using TDBRow = TValueList;

// A database service: its own default connection, further connections to
// the same database, and the operation objects that work on a connection.
// Counted results and numbers follow one rule: -1 or false when the call
// failed, LastError then says why.
struct IDB : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{FC3B34E7-55E3-492E-B029-31646DC7522C}");

  // 1-3: the default connection.
  virtual bool Open(const std::string& ConnectionString) = 0;
  virtual void Close() = 0;
  virtual bool Connected() = 0;
  // 4: a further connection to the same database, not yet open.
  virtual IPtr<IDBConnection> NewConnection() = 0;
  // 5, 6: operation objects on AConnection (the default one when null).
  virtual IPtr<IOperConnection> NewOperConnection(IDBConnection* AConnection) = 0;
  virtual IPtr<IOperQuery> NewOperQuery(IDBConnection* AConnection) = 0;
  // 7: a statement on the default connection; the rows it changed.
  virtual int32_t ExecSQL(const std::string& SQL, const TValueList& Params) = 0;
  // 8: a query on the default connection; its rows.
  virtual std::vector<TDBRow> Query(const std::string& SQL, const TValueList& Params) = 0;
  // 9, 10
  virtual std::string DatabaseName() = 0;
  virtual std::string LastError() = 0;

 protected:
  ~IDB() = default;
};

// One connection to a database.
struct IDBConnection : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{C2AF5DCA-985A-4915-B2CB-4F3FDD321BA5}");

  // 1-3
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual bool Connected() = 0;
  // 4, 5: takes effect at the next Open.
  virtual std::string ConnectionString() = 0;
  virtual void SetConnectionString(const std::string& Value) = 0;
  // 6
  virtual std::string LastError() = 0;

 protected:
  ~IDBConnection() = default;
};

// What every operation object shares: the connection it works on. The
// operation objects are handed out by IDB; each interface has an identity
// of its own, so asking an object for one never answers with another.
struct IOperInterface : IInterface {
  static constexpr TGUID IID = TGUID::Parse("{EBD68252-3C68-41DC-8146-7B36E9F5EB08}");

  // 1-3
  virtual IPtr<IDBConnection> Connection() = 0;
  virtual void SetConnection(IDBConnection* AConnection) = 0;
  virtual std::string LastError() = 0;

 protected:
  ~IOperInterface() = default;
};

// Statements and transactions on one connection.
struct IOperConnection : IOperInterface {
  static constexpr TGUID IID = TGUID::Parse("{7BDEDCC0-8580-4D13-9088-537518D24136}");

  // 4: the rows the statement changed.
  virtual int32_t ExecSQL(const std::string& SQL, const TValueList& Params) = 0;
  // 5: the key of the row that the last insert added.
  virtual int64_t LastInsertId() = 0;
  // 6-9
  virtual bool BeginTrans() = 0;
  virtual bool Commit() = 0;
  virtual bool Rollback() = 0;
  virtual bool InTransaction() = 0;

 protected:
  ~IOperConnection() = default;
};

// Queries on one connection.
struct IOperQuery : IOperInterface {
  static constexpr TGUID IID = TGUID::Parse("{5DAFEFFC-36FB-4B8F-AEBF-4690DEAED607}");

  // 4
  virtual std::vector<TDBRow> Query(const std::string& SQL, const TValueList& Params) = 0;

 protected:
  ~IOperQuery() = default;
};
