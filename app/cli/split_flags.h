// The options of split copies: --split-by, --splits, --split-range,
// --slice, --manifest, --resume and --consistent. Declared together and read
// into plain values; nothing changes while none is given.
#pragma once

#include <string>

#include "app/cli/flag_set.h"
#include "app/copy/split_plan.h"
#include "base/status.h"

namespace rowhaul::app {

class SplitFlags {
 public:
  explicit SplitFlags(FlagSet& flags);

  // The values, checked against each other; errors name the option and
  // the value it refused. `statement_count`: the copy list's length, as
  // a split copy splits one copy.
  Result<SplitRequest> Read(size_t statement_count) const;

 private:
  Status ReadSlice(SplitRequest& request) const;

  const FlagSet* flags_;
  const std::string* split_by_;
  const std::string* splits_;
  const std::string* split_range_;
  const std::string* slice_;
  const std::string* manifest_;
  const bool* resume_;
  const bool* consistent_;
};

}  // namespace rowhaul::app
