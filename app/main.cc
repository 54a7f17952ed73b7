// rowhaul: copies the results of SQL queries into Parquet files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/connection_string.h"
#include "app/atomic_target.h"
#include "app/copy_runner.h"
#include "app/copy_statement.h"
#include "app/fatal_stop.h"
#include "app/flag_set.h"
#include "app/help.h"
#include "app/open_database.h"
#include "app/progress_reporter.h"
#include "app/run_options.h"
#include "app/sync.h"
#include "backends/dm/dm_driver.h"
#include "backends/mysql/mysql_driver.h"
#include "base/secret_mask.h"

namespace rowhaul::app {
namespace {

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
  if (db->empty() || copy->empty() || driver->empty()) {
    PrintHelp();
    return 1;
  }

  // Whatever fails from here on, no printed text shows the password.
  SetPrintedTextSecret(ParseConnectionDescriptor(*db).password);
  StopPoint where;
  where.step = "read options";
  Result<RunOptions> options = run_flags.Read();
  if (!options.ok()) FatalStop(options.status(), where);

  where.step = "read copy list";
  Result<std::vector<CopyStatement>> statements = ParseCopyList(*copy);
  if (!statements.ok()) FatalStop(statements.status(), where);

  where.step = "connect";
  where.driver_name = *driver;
  Result<std::unique_ptr<sql::Database>> database =
      OpenDatabase(*driver, *db,
                   {.password = PasswordFallbackFromEnvironment(options->password_file),
                    .connection = {.timeout = options->timeout,
                                   .dm_home = *dm_home,
                                   .native_values = options->exact_types}});
  if (!database.ok()) FatalStop(database.status(), where);
  where.driver_name.clear();

  CopyOptions copy_options;
  copy_options.writer.compression = options->compression;
  copy_options.writer.layout = options->layout;
  copy_options.atomic = options->atomic;
  copy_options.exact_types = options->exact_types;
  copy_options.type_names = *driver == "dm" ? TypeNames::kDm : TypeNames::kMysql;
  copy_options.parts = options->parts;
  copy_options.timeout = options->timeout;
  if (options->atomic) RemoveTemporaryFilesOnSignal();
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
