// A split copy as the user asked for it, and as the driver can carry it
// out: the key column quoted for its SQL, fixed bounds read, the snapshot
// sessions of --consistent opened.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/copy/split_copy.h"
#include "base/status.h"
#include "sql/database.h"
#include "sql/driver.h"

namespace rowhaul::app {

// The split options as given, checked against each other only.
struct SplitRequest {
  std::string column;  // --split-by; empty: no split
  int splits = 0;
  std::string range_low;  // --split-range=LO..HI, as written; empty: MIN/MAX
  std::string range_high;
  int slice_index = 0;
  int slice_count = 1;
  std::string manifest;
  bool resume = false;
  bool consistent = false;
};

struct SplitPlan {
  SplitSettings settings;                           // column empty: no split
  std::optional<sql::SnapshotStatements> snapshot;  // with --consistent
};

// The plan `request` makes with `driver`; errors name the option whose
// value the driver cannot carry out.
Result<SplitPlan> PlanSplit(const SplitRequest& request, const sql::Driver& driver,
                            const std::string& driver_name);

// With --consistent, one session per copy that can run at once, all in one
// snapshot; else none.
// `timeout` bounds the wait for the snapshot's lock (zero: none).
Result<std::vector<std::unique_ptr<sql::Session>>> OpenPinnedSessions(
    sql::Database& database, const SplitPlan& plan, size_t statement_count, int jobs,
    std::chrono::milliseconds timeout = std::chrono::milliseconds(0));

}  // namespace rowhaul::app
