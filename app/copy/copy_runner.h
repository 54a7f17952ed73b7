// Running the copy list: one statement after another, or with --jobs up to
// N at once, each copy on a connection of its own from the handle's pool.
#pragma once

#include <optional>
#include <span>

#include "app/copy/copy_statement.h"
#include "app/copy/query_copy.h"
#include "base/status.h"
#include "sql/database.h"

namespace rowhaul::app {

// The copy that ended the run.
struct CopyFailure {
  Status status;
  CopyStep step = CopyStep::kQuery;
  const CopyStatement* statement = nullptr;
};

// Runs `statements` with up to `jobs` copies at once. The first failure
// stops the copies still running (their files stay incomplete, or, atomic,
// are removed), starts no further copy and is returned once all have ended.
// Files of copies that finished are complete; each file's bytes do not
// depend on `jobs`. With `pinned` sources (one per job, --consistent), the
// copies run on those instead of the handle's pool.
std::optional<CopyFailure> RunCopies(sql::Database& db,
                                     std::span<const CopyStatement> statements,
                                     const CopyOptions& options, int jobs,
                                     std::span<sql::QuerySource* const> pinned = {});

}  // namespace rowhaul::app
