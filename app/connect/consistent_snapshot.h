// --consistent: connections held for the whole run that all read one
// snapshot of the data. One connection takes the server's global read lock,
// each starts its snapshot transaction, and the lock is let go at once:
// writers wait only for those few statements.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "base/status.h"
#include "sql/database.h"
#include "sql/driver.h"

namespace rowhaul::app {

// `count` sessions of `db` in one snapshot. Errors name the statement that
// failed: "consistent snapshot: FLUSH TABLES WITH READ LOCK: REASON"; a
// lock that `timeout` (zero: none) ran out waiting for is reported as that
// timeout, with what the wait did to the server's writers. The lock is let
// go on every way out.
Result<std::vector<std::unique_ptr<sql::Session>>> OpenSnapshotSessions(
    sql::Database& db, const sql::SnapshotStatements& statements, int count,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace rowhaul::app
