// A split copy: one copy's result read as key ranges, each range a query of
// its own writing its own part, up to `jobs` ranges at once; with a slice,
// only this process's share of the ranges; with a manifest, a record of the
// parts, which a rerun with resume uses to copy only what is missing.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/copy/copy_runner.h"
#include "app/copy/copy_statement.h"
#include "app/copy/query_copy.h"
#include "app/copy/split_key.h"
#include "sql/database.h"

namespace rowhaul::app {

struct SplitSettings {
  std::string column;         // as the result names it
  std::string quoted_column;  // the same, quoted for the server
  int splits = 1;
  // Fixed bounds, low and high; nullopt: MIN and MAX over the query.
  std::optional<std::pair<SplitKey, SplitKey>> bounds;
  int slice_index = 0;  // this process copies the ranges whose index % count
  int slice_count = 1;  // is slice_index
  std::string manifest;  // empty: none
  bool resume = false;
  bool consistent = false;  // recorded in the manifest: such a run is not resumed
  // Names the session's time zone, recorded in the manifest; empty: the
  // driver cannot say.
  std::string time_zone_query;
};

// Runs `statement` as a split copy. `pinned` sources, when given (one per
// job), carry every query, the bounds on the first; else the handle's pool
// does. A failure names the range ("split range 3/8 (CONDITION): ...").
std::optional<CopyFailure> RunSplitCopy(sql::Database& db,
                                        std::span<sql::QuerySource* const> pinned,
                                        const CopyStatement& statement,
                                        const SplitSettings& settings,
                                        const CopyOptions& options, int jobs);

}  // namespace rowhaul::app
