// The store's tables, versioned through PRAGMA user_version.
#pragma once

#include "cloud/local/sqlite_connection.h"

namespace ck::cloud::local {

// Creates the tables on a new store; refuses a store written by a newer
// version. Safe when several processes open one store at once.
void ensureSchema(Connection& connection);

}  // namespace ck::cloud::local
