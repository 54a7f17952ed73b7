#include "app/copy/split_copy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/copy/manifest_keeper.h"
#include "app/copy/split_manifest.h"
#include "app/copy/split_ranges.h"
#include "app/copy/work_queue.h"
#include "app/output/part_leftovers.h"
#include "app/output/part_names.h"
#include "app/output/target_store.h"
#include "base/ascii.h"
#include "base/thread_entry.h"

namespace rowhaul::app {
namespace {

using KeyBounds = std::pair<SplitKey, SplitKey>;

// MIN and MAX of the column over the query. A result without keys (no rows,
// or NULL keys only) has bounds 0..0: every row then lands in the first
// range, and the others are empty.
Result<KeyBounds> ReadBounds(sql::QuerySource& source, std::string_view query,
                             const SplitSettings& settings) {
  Result<std::unique_ptr<sql::Rows>> rows = source.Query(BoundsQuery(query, settings.quoted_column));
  if (!rows.ok()) return rows.status();
  if (!(*rows)->Next()) {
    const Status error = (*rows)->Error();
    return error.ok() ? Status::Error("the server sent no MIN and MAX") : error;
  }
  const sql::ColumnInfo& column = (*rows)->ColumnTypes()[0];
  const std::optional<KeyKind> kind = KeyKindOfColumn(column);
  if (!kind) {
    return Status::Error("column " + settings.column + " (" + column.type_name +
                         ") cannot split a copy: want an integer, a DECIMAL without fraction, "
                         "a DATE, DATETIME or TIMESTAMP column");
  }
  Result<std::optional<SplitKey>> low = SplitKeyFromValue((*rows)->Values()[0], column);
  if (!low.ok()) return low.status();
  Result<std::optional<SplitKey>> high = SplitKeyFromValue((*rows)->Values()[1], column);
  if (!high.ok()) return high.status();
  (*rows)->Close();
  if (!low->has_value() || !high->has_value()) {
    return KeyBounds{SplitKey{*kind, 0}, SplitKey{*kind, 0}};
  }
  return KeyBounds{**low, **high};
}

// Each range's result must hold the key column with the kind of the bounds;
// a query with the marker may leave the column out of its result.
std::function<Status(const std::vector<sql::ColumnInfo>&)> KeyColumnCheck(
    const SplitSettings& settings, KeyKind bound_kind, bool marker) {
  return [&settings, bound_kind, marker](const std::vector<sql::ColumnInfo>& columns) {
    for (const sql::ColumnInfo& column : columns) {
      if (!AsciiEqualsIgnoreCase(column.name, settings.column)) continue;
      const std::optional<KeyKind> kind = KeyKindOfColumn(column);
      if (kind && KeyKindsMatch(bound_kind, *kind)) return Status::Ok();
      return Status::Error("column " + settings.column + " (" + column.type_name +
                           ") cannot be split by " + KeyKindName(bound_kind) + " bounds");
    }
    if (marker) return Status::Ok();
    return Status::Error("the result has no column " + settings.column);
  };
}

// The paths the command gives a range's files: a listed path that is not
// one of them is never read.
bool ListsItsOwnPaths(const ManifestRange& done, const std::string& target,
                      const PartLimits& limits) {
  const std::string range_path = PartPath(target, done.range.index);
  if (!limits.splits()) return done.files.size() == 1 && done.files[0].path == range_path;
  for (size_t number = 0; number < done.files.size(); ++number) {
    if (done.files[number].path != PartPath(range_path, static_cast<int>(number))) return false;
  }
  return !done.files.empty();
}

// Whether a listed file is still as it was recorded. The store reads only
// a regular file: a pipe or device in a part's place would block or never
// end.
bool StillAsRecorded(const ManifestFile& file) {
  Result<TargetStore::Facts> facts = StoreFor(file.path).FactsAt(file.path);
  return facts.ok() && facts->bytes == file.bytes && facts->sha256 == file.sha256;
}

// Whether every file of a range an earlier run completed is still as it
// was recorded, at the path this run would give it.
bool StillComplete(const ManifestRange& done, const std::string& target,
                   const PartLimits& limits) {
  if (!ListsItsOwnPaths(done, target, limits)) return false;
  return std::all_of(done.files.begin(), done.files.end(), StillAsRecorded);
}

bool SameRange(const SplitRange& a, const SplitRange& b) {
  return a.index == b.index && a.lower == b.lower && a.upper == b.upper;
}

using RangeQueue = WorkQueue<SplitRange>;

struct RangeJob {
  const CopyStatement* statement;
  const SplitSettings* settings;
  const CopyOptions* options;  // check_columns set
  ManifestKeeper* manifest;
  PartLeftovers* leftovers;  // of the earlier runs, listed once
};

// A range is one file, or a series of files when parts have a size limit;
// what an earlier run wrote in the other layout, or beyond this run's last
// part, would be read as more rows of the range. Files put in place at the
// end make theirs stale only then.
Status RemoveStaleFilesOfRange(const RangeJob& job, int range_index,
                               const std::vector<WrittenFile>& files) {
  std::vector<std::string> kept;
  for (const WrittenFile& file : files) kept.push_back(file.path);
  if (job.options->put_in_place_later == nullptr) {
    return job.leftovers->RemoveStale(range_index, kept);
  }
  job.leftovers->RemoveStaleLater(range_index, kept);
  return Status::Ok();
}

// Copies one range into its part (or parts) and records it.
Status CopyRange(sql::QuerySource& source, const RangeJob& job, const SplitRange& range,
                 const std::atomic<bool>* stop, CopyStep* step) {
  *step = CopyStep::kCreateFile;
  const std::string path = PartPath(job.statement->path, range.index);
  ROWHAUL_RETURN_IF_ERROR(StoreFor(path).CreateFolders(path));
  CopyOptions options = *job.options;
  options.stop = stop;
  options.range_name = RangeNumber(range, job.settings->splits);
  options.set_order = range.index;
  CopyOutcome outcome;
  ROWHAUL_RETURN_IF_ERROR(CopyQueryToFile(
      source, RangeQuery(job.statement->query, range, job.settings->quoted_column), path, step,
      options, &outcome));
  ROWHAUL_RETURN_IF_ERROR(RemoveStaleFilesOfRange(job, range.index, outcome.files));
  ManifestRange done{range, {}};
  for (const WrittenFile& file : outcome.files) {
    done.files.push_back({file.path, file.rows, file.bytes, file.sha256});
  }
  return job.manifest->Add(std::move(done), ManifestColumns(outcome.schema));
}

std::string RangeName(const SplitRange& range, const SplitSettings& settings) {
  return "split range " + std::to_string(range.index) + "/" + std::to_string(settings.splits) +
         " " + RangeCondition(range, settings.quoted_column);
}

void RunRangeWorker(sql::QuerySource& source, const RangeJob& job, RangeQueue& queue) {
  while (const SplitRange* range = queue.Next()) {
    CopyStep step = CopyStep::kQuery;
    const Status status = CopyRange(source, job, *range, queue.stop(), &step);
    // A range that merely gave way to another's failure is not the failure.
    if (!status.ok() && !queue.stop()->load()) {
      queue.Fail({Status::Error(RangeName(*range, *job.settings) + ": " + status.message()),
                  step, job.statement});
    }
  }
}

// The manifest's view of this run, bounds and time zone not yet known.
ManifestSettings SettingsOfRun(const CopyStatement& statement, const SplitSettings& settings,
                               const CopyOptions& options) {
  ManifestSettings run;
  run.query = statement.query;
  run.target = statement.path;
  run.split_by = settings.column;
  run.splits = settings.splits;
  run.slice_index = settings.slice_index;
  run.slice_count = settings.slice_count;
  run.typing = options.typing == ColumnTyping::kExact ? "exact" : "by_type_name";
  run.layout = options.writer.layout == parquet::Layout::kCompact ? "compact" : "fixed";
  run.codec = parquet::CodecName(options.writer.compression.codec);
  run.compression_level = options.writer.compression.level;
  run.max_rows_per_file = options.parts.max_rows;
  run.max_file_size = options.parts.max_bytes;
  run.consistent = settings.consistent;
  return run;
}

// The session's time zone, in which TIMESTAMP bounds are read and cut.
Result<std::string> ReadSessionTimeZone(sql::QuerySource& source,
                                        const SplitSettings& settings) {
  if (settings.time_zone_query.empty()) return std::string();
  Result<std::unique_ptr<sql::Rows>> rows = source.Query(settings.time_zone_query);
  if (!rows.ok()) return rows.status();
  if (!(*rows)->Next()) {
    const Status error = (*rows)->Error();
    return error.ok() ? Status::Error("the server named no time zone") : error;
  }
  const sql::Value& value = (*rows)->Values()[0];
  const bool text = value.kind == sql::Value::Kind::kText || value.kind == sql::Value::Kind::kBytes;
  std::string zone = text ? std::string(value.bytes) : std::string();
  (*rows)->Close();
  return zone;
}

// An earlier manifest to resume from: same export, and, when bounds are
// given, the same bounds. Its bounds then hold for this run too, so that
// the ranges it lists keep their meaning on a live table.
Result<std::optional<Manifest>> ManifestToResume(const ManifestSettings& run,
                                                 const SplitSettings& settings,
                                                 std::chrono::milliseconds wait) {
  Result<std::optional<Manifest>> prior = ReadManifest(settings.manifest, wait);
  if (!prior.ok() || !prior->has_value()) return prior;
  ManifestSettings expected = run;
  expected.low = (*prior)->settings.low;
  expected.high = (*prior)->settings.high;
  if (settings.bounds) std::tie(expected.low, expected.high) = *settings.bounds;
  const std::vector<std::string> differences =
      SettingsDifferences((*prior)->settings, expected);
  if (!differences.empty()) {
    std::string names;
    for (const std::string& name : differences) names += (names.empty() ? "" : ", ") + name;
    return Status::Error("manifest " + settings.manifest + " is of another export (" + names +
                         (differences.size() == 1 ? " differs" : " differ") +
                         "); remove it, or run without --resume");
  }
  return prior;
}

struct RunPlan {
  Manifest manifest;                 // with the ranges already complete
  std::vector<SplitRange> to_copy;   // this slice's other ranges
  KeyKind kind = KeyKind::kInteger;  // of the bounds
};

Result<RunPlan> PlanRun(sql::QuerySource& bounds_source, const CopyStatement& statement,
                        const SplitSettings& settings, const CopyOptions& options) {
  RunPlan plan;
  plan.manifest.settings = SettingsOfRun(statement, settings, options);
  plan.manifest.started = ManifestTimeNow();
  if (!settings.manifest.empty()) {
    Result<std::string> zone = ReadSessionTimeZone(bounds_source, settings);
    if (!zone.ok()) return Status::Error("session time zone: " + zone.status().message());
    plan.manifest.settings.session_time_zone = *zone;
  }
  std::optional<Manifest> prior;
  if (settings.resume) {
    Result<std::optional<Manifest>> read =
        ManifestToResume(plan.manifest.settings, settings, options.timeout);
    if (!read.ok()) return read.status();
    prior = std::move(read).value();
  } else if (!settings.manifest.empty() && ::unlink(settings.manifest.c_str()) != 0 &&
             errno != ENOENT) {
    // An old manifest must not vouch for parts this run rewrites.
    return Status::Error("remove " + settings.manifest + ": " + std::strerror(errno));
  }
  Result<KeyBounds> bounds = prior ? KeyBounds{prior->settings.low, prior->settings.high}
                             : settings.bounds
                                 ? *settings.bounds
                                 : ReadBounds(bounds_source, statement.query, settings);
  if (!bounds.ok()) return Status::Error("split bounds: " + bounds.status().message());
  plan.manifest.settings.low = bounds->first;
  plan.manifest.settings.high = bounds->second;
  plan.kind = bounds->first.kind;
  std::unordered_map<int, const ManifestRange*> kept_ranges;
  if (prior) {
    plan.manifest.columns = prior->columns;
    for (const ManifestRange& kept : prior->ranges) kept_ranges[kept.range.index] = &kept;
  }
  for (const SplitRange& range : MakeSplitRanges(bounds->first, bounds->second, settings.splits)) {
    if (range.index % settings.slice_count != settings.slice_index) continue;
    const auto kept = kept_ranges.find(range.index);
    const ManifestRange* done = kept == kept_ranges.end() ? nullptr : kept->second;
    if (done != nullptr && SameRange(done->range, range) &&
        StillComplete(*done, statement.path, options.parts)) {
      plan.manifest.ranges.push_back(*done);
    } else {
      plan.to_copy.push_back(range);
    }
  }
  return plan;
}

// Temporary files a killed run left of the parts this process owns
// (another slice's are not its to remove).
Status RemoveKilledRunsFiles(PartLeftovers& leftovers, const SplitSettings& settings) {
  return leftovers.RemoveTemporaries([&settings](int part) {
    return settings.slice_count == 1 ||
           (part < settings.splits &&
            part % settings.slice_count == settings.slice_index);
  });
}

// Once every range is complete: the set of --atomic files committed, then
// what an earlier run left that the new parts make stale.
Status SettleParts(SealedSet& sealed, PartLeftovers& leftovers,
                   const SplitSettings& settings) {
  ROWHAUL_RETURN_IF_ERROR(sealed.CommitAll());
  ROWHAUL_RETURN_IF_ERROR(leftovers.RemoveMarked());
  // Another slice's parts are not this process's to remove.
  if (settings.slice_count != 1) return Status::Ok();
  return leftovers.RemoveFrom(settings.splits);
}

}  // namespace

std::optional<CopyFailure> RunSplitCopy(sql::Database& db,
                                        std::span<sql::QuerySource* const> pinned,
                                        const CopyStatement& statement,
                                        const SplitSettings& settings,
                                        const CopyOptions& options, int jobs) {
  auto source_of_worker = [&](size_t worker) -> sql::QuerySource& {
    return pinned.empty() ? static_cast<sql::QuerySource&>(db) : *pinned[worker];
  };
  Result<RunPlan> plan = PlanRun(source_of_worker(0), statement, settings, options);
  if (!plan.ok()) return CopyFailure{plan.status(), CopyStep::kQuery, &statement};

  TargetStore& store = StoreFor(statement.path);
  PartLeftovers leftovers(store, statement.path, /*nested=*/true);
  if (Status removed = RemoveKilledRunsFiles(leftovers, settings); !removed.ok()) {
    return CopyFailure{removed, CopyStep::kCreateFile, &statement};
  }
  // With --atomic the ranges' files replace an earlier run's together, at
  // the end; a run with a manifest can be resumed instead, so each range's
  // are put in place as it completes and a crash loses only those in flight.
  SealedSet sealed(store);
  CopyOptions range_options = options;
  range_options.statement_number = statement.number;
  range_options.check_columns =
      KeyColumnCheck(settings, plan->kind, HasSplitMarker(statement.query));
  range_options.remove_leftovers = false;
  range_options.checksums = true;
  if (options.atomic && settings.manifest.empty())
    range_options.put_in_place_later = &sealed;
  if (plan->manifest.ranges.empty()) plan->manifest.columns.clear();
  ManifestKeeper manifest(settings.manifest, std::move(plan->manifest));
  // Before any part is touched: a manifest that said complete must not
  // stand over parts this run is rewriting.
  if (Status started = manifest.Start(); !started.ok()) {
    return CopyFailure{started, CopyStep::kCreateFile, &statement};
  }
  const RangeJob job{&statement, &settings, &range_options, &manifest, &leftovers};
  RangeQueue queue(plan->to_copy);
  const size_t workers_wanted =
      std::min(static_cast<size_t>(std::max(jobs, 1)), plan->to_copy.size());
  std::vector<std::thread> workers;
  for (size_t worker = 1; worker < workers_wanted; ++worker) {
    sql::QuerySource& source = source_of_worker(worker);
    workers.emplace_back([&source, &job, &queue] {
      CatchAtThreadEntry([&] { RunRangeWorker(source, job, queue); });
    });
  }
  // The first worker is this thread: with one job no thread starts.
  if (workers_wanted > 0) RunRangeWorker(source_of_worker(0), job, queue);
  for (std::thread& worker : workers) worker.join();
  if (std::optional<CopyFailure> failure = queue.TakeFailure()) {
    // The ranges completed stay listed for a rerun; the failure is what
    // the user needs to hear.
    (void)manifest.Flush();
    return failure;
  }

  Status finished = SettleParts(sealed, leftovers, settings);
  if (finished.ok()) finished = manifest.Finish();
  if (!finished.ok()) return CopyFailure{finished, CopyStep::kFinishFile, &statement};
  return std::nullopt;
}

}  // namespace rowhaul::app
