// The row loop of an exactly typed copy: native values, encoded per column,
// in place of column texts.
#pragma once

#include <atomic>
#include <memory>

#include "app/columns/exact_row.h"
#include "app/output/part_splitter.h"
#include "app/copy/progress_reporter.h"
#include "app/connect/server_wait.h"
#include "base/status.h"
#include "sql/rows.h"

namespace rowhaul::app {

// Writes every remaining row of `rows` into `files`, then checks the
// result's error. When `stop` turns true the result is let go unclosed (the
// run is ending) and the copy fails with "stopped: another copy failed".
Status WriteExactRows(std::unique_ptr<sql::Rows>& rows, ExactRow& exact, PartSplitter& files,
                      CopyProgress& progress, ServerWait& wait,
                      const std::atomic<bool>* stop);

}  // namespace rowhaul::app
