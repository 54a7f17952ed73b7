// The store of local files: plain targets opened at their path (files,
// FIFOs, devices), atomic ones as unnamed or temporary files renamed over
// the target, listings by readdir, facts by reading the file back.
#pragma once

#include "app/output/target_store.h"

namespace rowhaul::app {

TargetStore& LocalFiles();

}  // namespace rowhaul::app
