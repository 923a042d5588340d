#pragma once
// An error as the SQLite layer reports it: the foundation's error with the
// domain kSqlErrorDomain and, as its code, SQLite's result code (SQLITE_ERROR,
// SQLITE_RANGE, SQLITE_BUSY, ...); the message is SQLite's own where it
// gave one.

#include <string>

#include "platform/foundation/Error.h"

using SqlError = foundation::Error;

// Never destroyed: a thread may still meet an error while the process exits.
inline const std::string& kSqlErrorDomain = *new std::string("SqlDatabase");
