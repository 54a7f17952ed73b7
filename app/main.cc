// rowhaul: copies the results of SQL queries into Parquet files.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/fatal_stop.h"
#include "app/cli/flag_set.h"
#include "app/cli/help.h"
#include "app/cli/option_values.h"
#include "app/cli/run_options.h"
#include "app/cli/split_flags.h"
#include "app/connect/connection_files.h"
#include "app/connect/connection_plan.h"
#include "app/connect/descriptor.h"
#include "app/connect/open_database.h"
#include "app/connect/option_files.h"
#include "app/connect/password_source.h"
#include "app/copy/copy_file.h"
#include "app/copy/copy_runner.h"
#include "app/copy/copy_statement.h"
#include "app/copy/manifest_check.h"
#include "app/copy/progress_reporter.h"
#include "app/copy/query_copy.h"
#include "app/copy/split_copy.h"
#include "app/copy/split_plan.h"
#include "app/copy/target_check.h"
#include "app/output/s3_objects.h"
#include "app/output/temporary_files.h"
#include "backends/all_drivers.h"
#include "base/secret_mask.h"
#include "parquet/memory/page_arena.h"
#include "sql/driver_registry.h"

namespace rowhaul::app {
namespace {

// With --progress, the first connection's line on how it is secured (only
// printed when TLS was asked for at all).
std::function<void(std::string_view)> ChannelReporter(bool progress) {
  if (!progress) return {};
  return [](std::string_view line) {
    static std::once_flag once;
    std::call_once(once, [line] {
      const std::string masked = MaskPrintedText(line);
      std::fprintf(stderr, "%s\n", masked.c_str());
      std::fflush(stderr);
    });
  };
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

Result<ConnectionChoice> ChooseConnection(const std::string& db,
                                          const RunOptions& options) {
  Result<ConnectionPlan> plan = PlanConnection(
      {db, options.connection_settings,
       OptionFilesToRead(options.defaults_file, options.defaults_extra_file,
                         OptionFileEnvironmentOfProcess()),
       {.wait = options.timeout}});
  if (!plan.ok()) return plan.status();
  if (const std::string warning = UnusedTlsFilesWarning(plan->tls); !warning.empty()) {
    std::fprintf(stderr, "%s\n", MaskPrintedText(warning).c_str());
  }
  // The password is read before the copy list, so that it is masked from
  // the start wherever it comes from; a failure to read it is reported
  // where connecting begins.
  Result<sql::ConnectionDescriptor> descriptor =
      ResolveCredentials(*plan, PasswordFallbackFromEnvironment(options.password_file,
                                                                options.timeout));
  if (descriptor.ok()) SetPrintedTextSecret(descriptor->password);
  return ConnectionChoice{std::move(plan).value(), std::move(descriptor)};
}

// The split plan; without a driver of that name there is none, and
// connecting reports the unknown name.
Result<SplitPlan> ReadSplit(const SplitFlags& flags, size_t statement_count,
                            const std::string& driver_name) {
  Result<SplitRequest> request = flags.Read(statement_count);
  if (!request.ok()) return request.status();
  const std::shared_ptr<sql::Driver> driver = sql::LookupDriver(driver_name);
  if (driver == nullptr) return SplitPlan{};
  return PlanSplit(*request, *driver, driver_name);
}

// The copy statements and the split plan, with every target checked before
// anything connects.
struct CopyWork {
  std::vector<CopyStatement> statements;
  SplitPlan split;
};

Result<CopyWork> ReadCopyWork(const std::string& copy, const RunOptions& options,
                              const SplitFlags& split_flags,
                              const std::string& driver_name, StopPoint& where) {
  where.step = "read copy list";
  Result<std::string> copy_list = options.copy_file.empty()
                                      ? Result<std::string>(copy)
                                      : ReadCopyFile(options.copy_file, options.timeout);
  if (!copy_list.ok()) return copy_list.status();
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*copy_list);
  if (!statements.ok()) return statements.status();
  where.step = "read options";
  Result<SplitPlan> split = ReadSplit(split_flags, statements->size(), driver_name);
  if (!split.ok()) return split.status();
  if (options.partition.partitions() && !split->settings.column.empty()) {
    return InvalidOptionValue("partition-by", JoinedColumns(options.partition),
                              "a partitioned copy does not take --split-by yet");
  }
  where.step = "read copy list";
  PartLimits checked_parts = options.parts;
  // A split copy writes parts whatever the size limits, and its first
  // part is what the checks look at.
  if (!split->settings.column.empty() && !checked_parts.splits()) {
    checked_parts.max_rows = UINT64_MAX;
  }
  const CopyStatement* checked = nullptr;
  const Status targets = CheckTargets(
      *statements,
      {.atomic = options.atomic, .parts = checked_parts, .jobs = options.jobs}, &checked);
  if (!targets.ok()) {
    where.copy_number = checked->number;
    where.target_path = checked->path;
    return targets;
  }
  ROWHAUL_RETURN_IF_ERROR(PrepareManifest({.manifest = split->settings.manifest,
                                           .resume = split->settings.resume,
                                           .consistent = split->settings.consistent,
                                           .statement = &statements->front()}));
  return CopyWork{std::move(statements).value(), std::move(split).value()};
}

Result<std::unique_ptr<sql::Database>> Connect(const EntryFlags& entry,
                                               const RunOptions& options,
                                               const ConnectionChoice& connection,
                                               StopPoint& where) {
  where.step = "connect";
  where.driver_name = *entry.driver;
  if (!connection.descriptor.ok()) return connection.descriptor.status();
  Result<std::unique_ptr<sql::Database>> database =
      OpenDatabase(*entry.driver, connection.descriptor.value(),
                   {.timeout = options.timeout,
                    .settings = entry.DriverSettings(),
                    .native_values = options.exact_types,
                    .tls = connection.plan.tls,
                    .socket = connection.plan.socket,
                    // Once TLS settings are given, the sha256 logins ask
                    // the server for its key over plain text only when
                    // allowed; without them, as they always did.
                    .server_public_key_path = options.server_public_key_path,
                    .request_server_public_key =
                        options.get_server_public_key || !connection.plan.tls.has_value(),
                    .report_channel = ChannelReporter(options.progress)});
  if (database.ok()) where.driver_name.clear();
  return database;
}

CopyOptions CopyOptionsOf(const RunOptions& options, parquet::PageChunkPool* page_chunks,
                          ProgressReporter* progress) {
  CopyOptions copy_options;
  copy_options.writer.compression = options.compression;
  copy_options.writer.layout = options.layout;
  copy_options.writer.page_chunks = page_chunks;
  copy_options.atomic = options.atomic;
  copy_options.typing =
      options.exact_types ? ColumnTyping::kExact : ColumnTyping::kByTypeName;
  copy_options.parts = options.parts;
  copy_options.partition = options.partition;
  copy_options.timeout = options.timeout;
  copy_options.progress = progress;
  return copy_options;
}

Status Copy(sql::Database& database, const CopyWork& work, const RunOptions& options,
            StopPoint& where) {
  // One pool of page memory for the whole run: the copies of a list, and the
  // parts of a copy, reuse the memory the earlier ones paged in.
  parquet::PageChunkPool page_chunks;
  std::unique_ptr<ProgressReporter> progress;
  if (options.progress) {
    progress = std::make_unique<ProgressReporter>(stderr, ::isatty(STDERR_FILENO) == 1);
  }
  const CopyOptions copy_options = CopyOptionsOf(options, &page_chunks, progress.get());
  where.step = "consistent snapshot";
  Result<std::vector<std::unique_ptr<sql::Session>>> sessions = OpenPinnedSessions(
      database, work.split, work.statements.size(), options.jobs, options.timeout);
  if (!sessions.ok()) return sessions.status();
  std::vector<sql::QuerySource*> pinned;
  for (const std::unique_ptr<sql::Session>& session : *sessions)
    pinned.push_back(session.get());
  const std::optional<CopyFailure> failure =
      work.split.settings.column.empty()
          ? RunCopies(database, work.statements, copy_options, options.jobs, pinned)
          : RunSplitCopy(database, pinned, work.statements.front(), work.split.settings,
                         copy_options, options.jobs);
  if (!failure) return Status::Ok();
  where.step = CopyStepName(failure->step);
  where.copy_number = failure->statement->number;
  where.target_path = failure->statement->path;
  return failure->status;
}

// Everything after the options parsed: each phase returns its error, with
// `where` saying how far the run got.
Status Run(const EntryFlags& entry, const RunFlags& run_flags,
           const SplitFlags& split_flags, StopPoint& where) {
  where.step = "read options";
  Result<RunOptions> options = run_flags.Read(!entry.copy->empty());
  if (!options.ok()) return options.status();
  SetS3PartSize(options->s3_part_size);
  Result<ConnectionChoice> connection = ChooseConnection(*entry.db, *options);
  if (!connection.ok()) return connection.status();
  Result<CopyWork> work =
      ReadCopyWork(*entry.copy, *options, split_flags, *entry.driver, where);
  if (!work.ok()) return work.status();
  // Before any thread starts: the signals are then blocked in all of them.
  if (options->atomic || !work->split.settings.manifest.empty()) {
    RemoveTemporaryFilesOnSignal();
  }
  Result<std::unique_ptr<sql::Database>> database =
      Connect(entry, *options, *connection, where);
  if (!database.ok()) return database.status();
  return Copy(**database, *work, *options, where);
}

// The --db values in the process's own arguments lose their passwords, as
// the mysql client hides its own: others read /proc/PID/cmdline.
void HideDescriptorPasswords(const FlagSet& flags, char** argv) {
  for (const FlagSet::ValueSpan& span : flags.ValueSpans("db")) {
    char* value = argv[1 + span.arg_index] + span.offset;
    OverwriteDescriptorPasswords({value, std::strlen(value)});
  }
}

int Main(int argc, char** argv) {
  InstallOutOfMemoryStop();
  InstallEscapedErrorStop();
  backends::RegisterAllDrivers();
  FlagSet flags;
  const EntryFlags entry(flags);
  const RunFlags run_flags(flags);
  const SplitFlags split_flags(flags);
  flags.SetUsage([] {
    PrintHelp();
    std::exit(1);
  });

  // Whatever fails from here on, no printed text shows the password; an
  // option error's message is printed through the mask too.
  const auto mask_descriptor_password = [&entry] {
    SetPrintedTextSecret(ParseConnectionDescriptor(*entry.db).password.value_or(""));
  };
  flags.SetBeforeError(mask_descriptor_password);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!flags.Parse(args)) return 1;
  mask_descriptor_password();
  HideDescriptorPasswords(flags, argv);
  if (*entry.version) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (*entry.help) {
    PrintHelp();
    return 0;
  }
  // An option file may say where to connect; without one, --db is needed.
  const bool option_file_named =
      flags.Given("defaults-file") || flags.Given("defaults-extra-file");
  if ((entry.db->empty() && !option_file_named) || entry.driver->empty() ||
      (entry.copy->empty() && !run_flags.GivesCopyFile())) {
    PrintHelp();
    return 1;
  }

  StopPoint where;
  const Status status = Run(entry, run_flags, split_flags, where);
  if (!status.ok()) FatalStop(status, where);
  return 0;
}

}  // namespace
}  // namespace rowhaul::app

int main(int argc, char** argv) { return rowhaul::app::Main(argc, argv); }
