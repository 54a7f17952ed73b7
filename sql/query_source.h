// Where a copy runs its query: the handle's pool, or one connection held for
// a whole run.
#pragma once

#include <memory>
#include <string_view>

#include "base/status.h"
#include "sql/rows.h"

namespace rowhaul::sql {

class QuerySource {
 public:
  virtual ~QuerySource() = default;

  // Runs a query without arguments. The result holds its connection until
  // it is closed.
  virtual Result<std::unique_ptr<Rows>> Query(std::string_view query) = 0;
};

}  // namespace rowhaul::sql
