#include "app/copy/exact_copy.h"

namespace rowhaul::app {

Status WriteExactRows(std::unique_ptr<sql::Rows>& rows, ExactRow& exact, PartSplitter& files,
                      CopyProgress& progress, ServerWait& wait,
                      const std::atomic<bool>* stop) {
  uint64_t row_number = 0;
  wait.Start();
  while (rows->Next()) {
    ROWHAUL_RETURN_IF_ERROR(exact.Encode(rows->Values(), ++row_number));
    ROWHAUL_RETURN_IF_ERROR(files.Write(exact.fields()));
    progress.Row(files);
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
      // Closing would read the rest of the result first.
      (void)rows.release();
      return Status::Error("stopped: another copy failed");
    }
    wait.Start();
  }
  return wait.Explain(rows->Error(), "reading rows");
}

}  // namespace rowhaul::app
