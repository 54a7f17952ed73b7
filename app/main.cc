// rowhaul: copies the results of SQL queries into Parquet files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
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
#include "backends/dm/dm_driver.h"
#include "backends/mysql/mysql_driver.h"
#include "base/secret_mask.h"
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

int Main(int argc, char** argv) {
  InstallOutOfMemoryStop();
  FlagSet flags;
  mysql::RegisterMysqlDriver();
  dm::RegisterDmDriver();
  // Read by the DM backend, through the handle's open options.
  std::string* dm_home = flags.String("DM_HOME", "", "Where DMDB installed");
  bool* help = flags.Bool("help", false, "");
  bool* version = flags.Bool("version", false, "");
  std::string* db = flags.String("db", "", "");
  std::string* copy = flags.String("copy", "", "");
  std::string* driver = flags.String("driver", "", "");
  const RunFlags run_flags(flags);
  flags.SetUsage([] {
    PrintHelp();
    std::exit(1);
  });

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!flags.Parse(args)) return 1;
  if (*version) {
    std::printf("%s\n", kVersion);
    return 0;
  }
  if (*help) {
    PrintHelp();
    return 0;
  }
  if (db->empty() || driver->empty() || (copy->empty() && !run_flags.GivesCopyFile())) {
    PrintHelp();
    return 1;
  }

  // Whatever fails from here on, no printed text shows the password.
  SetPrintedTextSecret(ParseConnectionDescriptor(*db).password.value_or(""));
  StopPoint where;
  where.step = "read options";
  Result<RunOptions> options = run_flags.Read(!copy->empty());
  if (!options.ok()) FatalStop(options.status(), where);
  Result<ConnectionPlan> plan = PlanConnection(
      {*db, options->connection_settings,
       OptionFilesToRead(options->defaults_file, options->defaults_extra_file,
                         OptionFileEnvironmentOfProcess())});
  if (!plan.ok()) FatalStop(plan.status(), where);
  // The password is read before the copy list, so that it is masked from
  // the start wherever it comes from; a failure to read it is reported
  // where connecting begins.
  Result<sql::ConnectionDescriptor> descriptor =
      ResolveCredentials(*plan, PasswordFallbackFromEnvironment(options->password_file));
  if (descriptor.ok()) SetPrintedTextSecret(descriptor->password);

  where.step = "read copy list";
  Result<std::string> copy_list =
      options->copy_file.empty() ? Result<std::string>(*copy) : ReadCopyFile(options->copy_file);
  if (!copy_list.ok()) FatalStop(copy_list.status(), where);
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*copy_list);
  if (!statements.ok()) FatalStop(statements.status(), where);
  const CopyStatement* checked = nullptr;
  const Status targets = CheckTargets(
      *statements, {.atomic = options->atomic, .parts = options->parts, .jobs = options->jobs},
      &checked);
  if (!targets.ok()) {
    where.copy_number = checked->number;
    where.target_path = checked->path;
    FatalStop(targets, where);
  }
  // Before any thread starts: the signals are then blocked in all of them.
  if (options->atomic) RemoveTemporaryFilesOnSignal();

  where.step = "connect";
  where.driver_name = *driver;
  if (!descriptor.ok()) FatalStop(descriptor.status(), where);
  Result<std::unique_ptr<sql::Database>> database =
      OpenDatabase(*driver, *descriptor,
                   {.timeout = options->timeout,
                    .dm_home = *dm_home,
                    .native_values = options->exact_types,
                    .tls = plan->tls,
                    .socket = plan->socket,
                    .report_channel = ChannelReporter(options->progress)});
  if (!database.ok()) FatalStop(database.status(), where);
  where.driver_name.clear();

  // One pool of page memory for the whole run: the copies of a list, and the
  // parts of a copy, reuse the memory the earlier ones paged in.
  parquet::PageChunkPool page_chunks;
  CopyOptions copy_options;
  copy_options.writer.compression = options->compression;
  copy_options.writer.page_chunks = &page_chunks;
  copy_options.atomic = options->atomic;
  copy_options.typing = options->exact_types ? ColumnTyping::kExact : ColumnTyping::kByTypeName;
  copy_options.parts = options->parts;
  copy_options.timeout = options->timeout;
  std::unique_ptr<ProgressReporter> progress;
  if (options->progress) {
    progress = std::make_unique<ProgressReporter>(stderr, ::isatty(STDERR_FILENO) == 1);
    copy_options.progress = progress.get();
  }
  const std::optional<CopyFailure> failure =
      RunCopies(**database, *statements, copy_options, options->jobs);
  if (failure) {
    where.step = CopyStepName(failure->step);
    where.copy_number = failure->statement->number;
    where.target_path = failure->statement->path;
    FatalStop(failure->status, where);
  }
  return 0;
}

}  // namespace
}  // namespace rowhaul::app

int main(int argc, char** argv) { return rowhaul::app::Main(argc, argv); }
