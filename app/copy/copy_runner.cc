#include "app/copy/copy_runner.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/copy/work_queue.h"
#include "base/thread_entry.h"

namespace rowhaul::app {
namespace {

using CopyQueue = WorkQueue<CopyStatement>;

void RunWorker(sql::QuerySource& db, const CopyOptions& shared_options, CopyQueue& queue) {
  CopyOptions options = shared_options;
  options.stop = queue.stop();
  while (const CopyStatement* statement = queue.Next()) {
    options.statement_number = statement->number;
    CopyStep step = CopyStep::kQuery;
    Status status = CopyQueryToFile(db, statement->query, statement->path, &step, options);
    // A copy that merely gave way to another's failure is not the failure.
    if (!status.ok() && !queue.stop()->load()) {
      queue.Fail({std::move(status), step, statement});
    }
  }
}

}  // namespace

std::optional<CopyFailure> RunCopies(sql::Database& database,
                                     std::span<const CopyStatement> statements,
                                     const CopyOptions& options, int jobs,
                                     std::span<sql::QuerySource* const> pinned) {
  auto source_of_worker = [&](size_t worker) -> sql::QuerySource& {
    return pinned.empty() ? database : *pinned[worker];
  };
  if (jobs <= 1) {
    sql::QuerySource& db = source_of_worker(0);
    CopyOptions sequential = options;
    for (const CopyStatement& statement : statements) {
      sequential.statement_number = statement.number;
      CopyStep step = CopyStep::kQuery;
      Status status = CopyQueryToFile(db, statement.query, statement.path, &step, sequential);
      if (!status.ok()) return CopyFailure{std::move(status), step, &statement};
    }
    return std::nullopt;
  }
  CopyQueue queue(statements);
  std::vector<std::thread> workers;
  const size_t count = std::min(static_cast<size_t>(jobs), statements.size());
  for (size_t i = 0; i < count; ++i) {
    sql::QuerySource& db = source_of_worker(i);
    workers.emplace_back([&db, &options, &queue] {
      CatchAtThreadEntry([&] { RunWorker(db, options, queue); });
    });
  }
  for (std::thread& worker : workers) worker.join();
  return queue.TakeFailure();
}

}  // namespace rowhaul::app
