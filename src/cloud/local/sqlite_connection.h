// A thin layer over the SQLite C API: one connection with a cache of
// prepared statements, statements that take every value as a bound
// parameter, and a transaction that rolls back unless committed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cloud/local/store_failure.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ck::cloud::local {

// Every call throws StoreFailure when SQLite fails it, with SQLite's message:
// kBusy when another connection held the lock past the busy timeout,
// kCannotOpen when the database file cannot be opened or created, else kFailed.

// A cached statement in use; resets itself and its bindings when it ends.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1.
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, double value);
  Statement& bindBlob(int index, std::string_view bytes);

  // True when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end, for statements that return no rows.
  void run();

  // Columns are numbered from 0.
  int64_t columnInt(int column) const;
  double columnDouble(int column) const;
  // Valid until the next step; a NULL column is empty.
  std::string_view columnBlob(int column) const;

 private:
  void check(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

class Connection {
 public:
  // Opens (creating when absent) the database file, in WAL mode with a busy
  // timeout; reads go through a memory map of up to `mappedBytes` when that
  // is above 0.
  explicit Connection(const std::string& path, int64_t mappedBytes = 0);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement prepared once per connection and reused.
  Statement prepare(const std::string& sql);
  // Runs parameterless SQL: pragmas and transaction control.
  void exec(const char* sql);
  int64_t userVersion();

 private:
  void enterWalMode();

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// BEGIN IMMEDIATE for writers, so that concurrent writers queue on the busy
// timeout instead of failing on a lock upgrade; a plain BEGIN for readers,
// whose first read fixes their snapshot.
class Transaction {
 public:
  enum class Kind { kRead, kWrite };
  Transaction(Connection& connection, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  void commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

}  // namespace ck::cloud::local
