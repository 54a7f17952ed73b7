// rowhaul: copies the results of SQL queries into Parquet files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/connect/connection_plan.h"
#include "app/connect/descriptor.h"
#include "app/connect/option_files.h"
#include "app/connect/password_source.h"
#include "app/copy/copy_file.h"
#include "app/output/temporary_files.h"
#include "app/copy/copy_runner.h"
#include "app/copy/copy_statement.h"
#include "app/cli/fatal_stop.h"
#include "app/cli/flag_set.h"
#include "app/cli/help.h"
#include "app/connect/open_database.h"
#include "app/copy/progress_reporter.h"
#include "app/cli/run_options.h"
#include "app/cli/option_values.h"
#include "app/cli/split_flags.h"
#include "app/connect/consistent_snapshot.h"
#include "app/copy/split_copy.h"
#include "app/copy/query_copy.h"
#include "app/copy/target_check.h"
#include "backends/all_drivers.h"
#include "base/secret_mask.h"
#include "sql/driver_registry.h"
#include "parquet/page_arena.h"

namespace rowhaul::app {
namespace {

// With --progress, the first connection's line on how it is secured (only
// printed when TLS was asked for at all).
std::function<void(std::string_view)> ChannelReporter(bool progress) {
  if (!progress) return {};
  return [](std::string_view line) {
    static std::once_flag once;
    std::call_once(once, [line] {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      std::fflush(stderr);
    });
  };
}

// A split copy as asked for, and as the driver can carry it out.
struct SplitChoice {
  SplitRequest request;
  SplitSettings settings;  // column empty: no split
  std::optional<sql::SnapshotStatements> snapshot;  // with --consistent
};

// The split settings the driver can carry out: the column quoted for its
// SQL, the bounds read, the snapshot it offers.
Result<SplitSettings> ResolveSplit(const SplitRequest& request, const sql::Driver& driver) {
  SplitSettings settings;
  if (request.column.empty()) return settings;
  Result<std::string> quoted = driver.QuoteIdentifier(request.column);
  if (!quoted.ok()) return InvalidOptionValue("split-by", request.column, quoted.status().message());
  settings.column = request.column;
  settings.quoted_column = *quoted;
  settings.splits = request.splits;
  if (!request.range_low.empty()) {
    const std::string range = request.range_low + ".." + request.range_high;
    Result<SplitKey> low = ParseSplitKey(request.range_low);
    if (!low.ok()) return InvalidOptionValue("split-range", range, low.status().message());
    Result<SplitKey> high = ParseSplitKey(request.range_high);
    if (!high.ok()) return InvalidOptionValue("split-range", range, high.status().message());
    if (low->kind != high->kind) {
      return InvalidOptionValue("split-range", range, "LOW and HIGH must be of one kind");
    }
    if (low->position > high->position) {
      return InvalidOptionValue("split-range", range, "LOW must not be above HIGH");
    }
    settings.bounds = {*low, *high};
  }
  settings.slice_index = request.slice_index;
  settings.slice_count = request.slice_count;
  settings.manifest = request.manifest;
  settings.resume = request.resume;
  return settings;
}

SplitChoice ReadSplit(const SplitFlags& flags, size_t statement_count,
                      const std::string& driver_name, StopPoint& where) {
  const std::string step = where.step;
  where.step = "read options";
  SplitChoice split;
  Result<SplitRequest> request = flags.Read(statement_count);
  if (!request.ok()) FatalStop(request.status(), where);
  split.request = *request;
  const std::shared_ptr<sql::Driver> driver = sql::LookupDriver(driver_name);
  // Without a driver, connecting reports the unknown name.
  if (driver == nullptr) return split;
  if (split.request.consistent) {
    split.snapshot = driver->ConsistentSnapshot();
    if (!split.snapshot) {
      FatalStop(InvalidOptionValue("consistent", "true",
                                   "the " + driver_name + " driver offers no consistent snapshot"),
                where);
    }
  }
  Result<SplitSettings> settings = ResolveSplit(split.request, *driver);
  if (!settings.ok()) FatalStop(settings.status(), where);
  split.settings = *settings;
  where.step = step;
  return split;
}

// With --consistent, one session per copy that can run at once, all in one
// snapshot; else none.
std::vector<std::unique_ptr<sql::Session>> OpenPinned(sql::Database& database,
                                                      const SplitChoice& split,
                                                      size_t statement_count, int jobs,
                                                      StopPoint& where) {
  if (!split.snapshot) return {};
  const SplitSettings& ranges = split.settings;
  const int copies = ranges.column.empty()
                         ? static_cast<int>(statement_count)
                         : (ranges.splits - ranges.slice_index + ranges.slice_count - 1) /
                               ranges.slice_count;
  where.step = "consistent snapshot";
  Result<std::vector<std::unique_ptr<sql::Session>>> opened = OpenSnapshotSessions(
      database, *split.snapshot, std::max(1, std::min(jobs, copies)));
  if (!opened.ok()) FatalStop(opened.status(), where);
  return std::move(opened).value();
}

// The options the entry point reads itself, and those the drivers declare.
struct EntryFlags {
  explicit EntryFlags(FlagSet& flags)
      : help(flags.Bool("help", false)),
        version(flags.Bool("version", false)),
        db(flags.String("db", "")),
        copy(flags.String("copy", "")),
        driver(flags.String("driver", "")) {
    for (const std::shared_ptr<sql::Driver>& each : sql::RegisteredDrivers()) {
      for (const std::string& name : each->CommandLineSettings()) {
        driver_settings.emplace(name, flags.String(name, ""));
      }
    }
  }

  // The drivers' settings that were given a value.
  std::map<std::string, std::string, std::less<>> DriverSettings() const {
    std::map<std::string, std::string, std::less<>> given;
    for (const auto& [name, value] : driver_settings) {
      if (!value->empty()) given.emplace(name, *value);
    }
    return given;
  }

  bool* help;
  bool* version;
  std::string* db;
  std::string* copy;
  std::string* driver;
  std::map<std::string, std::string*> driver_settings;
};

// Where the run connects to, with whom, and how.
struct ConnectionChoice {
  ConnectionPlan plan;
  Result<sql::ConnectionDescriptor> descriptor;
};

ConnectionChoice ChooseConnection(const std::string& db, const RunOptions& options,
                                  StopPoint& where) {
  Result<ConnectionPlan> plan = PlanConnection(
      {db, options.connection_settings,
       OptionFilesToRead(options.defaults_file, options.defaults_extra_file,
                         OptionFileEnvironmentOfProcess())});
  if (!plan.ok()) FatalStop(plan.status(), where);
  // The password is read before the copy list, so that it is masked from
  // the start wherever it comes from; a failure to read it is reported
  // where connecting begins.
  Result<sql::ConnectionDescriptor> descriptor =
      ResolveCredentials(*plan, PasswordFallbackFromEnvironment(options.password_file));
  if (descriptor.ok()) SetPrintedTextSecret(descriptor->password);
  return {std::move(plan).value(), std::move(descriptor)};
}

// The copy statements, with their targets checked before anything connects.
std::vector<CopyStatement> ReadStatements(const std::string& copy, const RunOptions& options,
                                          const SplitFlags& split_flags,
                                          const std::string& driver_name, SplitChoice* split,
                                          StopPoint& where) {
  where.step = "read copy list";
  Result<std::string> copy_list =
      options.copy_file.empty() ? Result<std::string>(copy) : ReadCopyFile(options.copy_file);
  if (!copy_list.ok()) FatalStop(copy_list.status(), where);
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*copy_list);
  if (!statements.ok()) FatalStop(statements.status(), where);
  *split = ReadSplit(split_flags, statements->size(), driver_name, where);
  PartLimits checked_parts = options.parts;
  // A split copy writes parts whatever the size limits, and its first
  // part is what the checks look at.
  if (!split->settings.column.empty() && !checked_parts.splits()) {
    checked_parts.max_rows = UINT64_MAX;
  }
  const CopyStatement* checked = nullptr;
  const Status targets = CheckTargets(
      *statements, {.atomic = options.atomic, .parts = checked_parts, .jobs = options.jobs},
      &checked);
  if (!targets.ok()) {
    where.copy_number = checked->number;
    where.target_path = checked->path;
    FatalStop(targets, where);
  }
  return std::move(statements).value();
}

std::unique_ptr<sql::Database> Connect(const EntryFlags& entry, const RunOptions& options,
                                       ConnectionChoice& connection, StopPoint& where) {
  where.step = "connect";
  where.driver_name = *entry.driver;
  if (!connection.descriptor.ok()) FatalStop(connection.descriptor.status(), where);
  Result<std::unique_ptr<sql::Database>> database =
      OpenDatabase(*entry.driver, *connection.descriptor,
                   {.timeout = options.timeout,
                    .settings = entry.DriverSettings(),
                    .native_values = options.exact_types,
                    .tls = connection.plan.tls,
                    .socket = connection.plan.socket,
                    .report_channel = ChannelReporter(options.progress)});
  if (!database.ok()) FatalStop(database.status(), where);
  where.driver_name.clear();
  return std::move(database).value();
}

void Copy(sql::Database& database, const std::vector<CopyStatement>& statements,
          const RunOptions& options, const SplitChoice& split, StopPoint& where) {
  // One pool of page memory for the whole run: the copies of a list, and the
  // parts of a copy, reuse the memory the earlier ones paged in.
  parquet::PageChunkPool page_chunks;
  CopyOptions copy_options;
  copy_options.writer.compression = options.compression;
  copy_options.writer.layout = options.layout;
  copy_options.writer.page_chunks = &page_chunks;
  copy_options.atomic = options.atomic;
  copy_options.typing = options.exact_types ? ColumnTyping::kExact : ColumnTyping::kByTypeName;
  copy_options.parts = options.parts;
  copy_options.timeout = options.timeout;
  std::unique_ptr<ProgressReporter> progress;
  if (options.progress) {
    progress = std::make_unique<ProgressReporter>(stderr, ::isatty(STDERR_FILENO) == 1);
    copy_options.progress = progress.get();
  }
  const std::vector<std::unique_ptr<sql::Session>> sessions =
      OpenPinned(database, split, statements.size(), options.jobs, where);
  std::vector<sql::QuerySource*> pinned;
  for (const std::unique_ptr<sql::Session>& session : sessions) pinned.push_back(session.get());
  const std::optional<CopyFailure> failure =
      split.settings.column.empty()
          ? RunCopies(database, statements, copy_options, options.jobs, pinned)
          : RunSplitCopy(database, pinned, statements.front(), split.settings, copy_options,
                         options.jobs);
  if (failure) {
    where.step = CopyStepName(failure->step);
    where.copy_number = failure->statement->number;
    where.target_path = failure->statement->path;
    FatalStop(failure->status, where);
  }
}

int Main(int argc, char** argv) {
  InstallOutOfMemoryStop();
  backends::RegisterAllDrivers();
  FlagSet flags;
  const EntryFlags entry(flags);
  const RunFlags run_flags(flags);
  const SplitFlags split_flags(flags);
  flags.SetUsage([] {
    PrintHelp();
    std::exit(1);
  });

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!flags.Parse(args)) return 1;
  if (*entry.version) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (*entry.help) {
    PrintHelp();
    return 0;
  }
  if (entry.db->empty() || entry.driver->empty() ||
      (entry.copy->empty() && !run_flags.GivesCopyFile())) {
    PrintHelp();
    return 1;
  }

  // Whatever fails from here on, no printed text shows the password.
  SetPrintedTextSecret(ParseConnectionDescriptor(*entry.db).password.value_or(""));
  StopPoint where;
  where.step = "read options";
  Result<RunOptions> options = run_flags.Read(!entry.copy->empty());
  if (!options.ok()) FatalStop(options.status(), where);
  ConnectionChoice connection = ChooseConnection(*entry.db, *options, where);
  SplitChoice split;
  const std::vector<CopyStatement> statements =
      ReadStatements(*entry.copy, *options, split_flags, *entry.driver, &split, where);
  // Before any thread starts: the signals are then blocked in all of them.
  if (options->atomic) RemoveTemporaryFilesOnSignal();
  const std::unique_ptr<sql::Database> database = Connect(entry, *options, connection, where);
  Copy(*database, statements, *options, split, where);
  return 0;
}

}  // namespace
}  // namespace rowhaul::app

int main(int argc, char** argv) { return rowhaul::app::Main(argc, argv); }
