// rowhaul: copies the results of SQL queries into Parquet files.
#include <unistd.h>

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
#include "app/copy/query_copy.h"
#include "app/copy/target_check.h"
#include "backends/all_drivers.h"
#include "base/secret_mask.h"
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
      std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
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
                                          StopPoint& where) {
  where.step = "read copy list";
  Result<std::string> copy_list =
      options.copy_file.empty() ? Result<std::string>(copy) : ReadCopyFile(options.copy_file);
  if (!copy_list.ok()) FatalStop(copy_list.status(), where);
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*copy_list);
  if (!statements.ok()) FatalStop(statements.status(), where);
  const CopyStatement* checked = nullptr;
  const Status targets = CheckTargets(
      *statements, {.atomic = options.atomic, .parts = options.parts, .jobs = options.jobs},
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
          const RunOptions& options, StopPoint& where) {
  CopyOptions copy_options;
  copy_options.writer.compression = options.compression;
  copy_options.writer.layout = options.layout;
  copy_options.atomic = options.atomic;
  copy_options.typing = options.exact_types ? ColumnTyping::kExact : ColumnTyping::kByTypeName;
  copy_options.parts = options.parts;
  copy_options.timeout = options.timeout;
  std::unique_ptr<ProgressReporter> progress;
  if (options.progress) {
    progress = std::make_unique<ProgressReporter>(stderr, ::isatty(STDERR_FILENO) == 1);
    copy_options.progress = progress.get();
  }
  const std::optional<CopyFailure> failure =
      RunCopies(database, statements, copy_options, options.jobs);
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
  const std::vector<CopyStatement> statements = ReadStatements(*entry.copy, *options, where);
  // Before any thread starts: the signals are then blocked in all of them.
  if (options->atomic) RemoveTemporaryFilesOnSignal();
  const std::unique_ptr<sql::Database> database = Connect(entry, *options, connection, where);
  Copy(*database, statements, *options, where);
  return 0;
}

}  // namespace
}  // namespace rowhaul::app

int main(int argc, char** argv) { return rowhaul::app::Main(argc, argv); }
