// The copy list's targets, checked before anything connects: what would
// fail only after a whole copy, or corrupt a file, stops the run at once.
#pragma once

#include <span>

#include "app/copy/copy_statement.h"
#include "app/output/part_splitter.h"
#include "base/status.h"

namespace rowhaul::app {

struct TargetCheck {
  bool atomic = false;
  PartLimits parts;
  int jobs = 1;
};

// With --atomic, every target (a split copy's first part) must be a file a
// rename can replace. With --jobs above 1, no two copies may write the same
// file, since they could run at once: same path, same file by another name,
// or a part of one that another names. On failure *statement is the copy
// named last in the message.
Status CheckTargets(std::span<const CopyStatement> statements, const TargetCheck& check,
                    const CopyStatement** statement);

}  // namespace rowhaul::app
