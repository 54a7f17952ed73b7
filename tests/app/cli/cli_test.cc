// The command line on the real binary: standard output, standard error and
// exit status for each argument list.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

// Help goes to standard output and is compared byte for byte, so a change to the usage text has to
// be made here too, tabs and line feeds included. It lists four options; the opt-in ones that the
// cases below also pass, such as --driver and --atomic, are not in it. The same text is expected
// with status 0 when help was asked for and with status 1 after a usage error.
const std::string kHelp =
    "rowhaul 1.0.0.\n"
    "Usage:\n"
    "\trowhaul [--help | --version ]\n"
    "\trowhaul --db=\"host=127.0.0.1 user=root password=jxw port=3306 database=quorvel\" "
    "--copy=\"COPY (SELECT * FROM qv_config) TO './config.parquet'\"\n"
    "Options:\n"
    "  --help       Show this help.\n"
    "  --version    Print version numbers.\n"
    "  --db         database source.\n"
    "  --copy       Execute SQL and sync data to parquet file.\n";

// Pins how the flags are read. Arguments are taken left to right and the first bad one ends the
// parsing with an error, even when a valid --version came before it or follows it. With parsing
// done, --version or --help ends the run with status 0 without looking at missing options. With
// neither, an incomplete set of options prints the help with status 1 and leaves standard error
// empty.
TEST(CliTest, OptionsHelpAndVersion) {
  // Both streams are expected whole, not as prefixes, so an empty err also states that no message
  // was printed.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  };
  // A complete copy statement as one argument, spaces included, so that the rows using it are
  // stopped by something else: a stray word, an empty --driver or a bad boolean.
  const std::string copy = "--copy=COPY (SELECT 1) TO 'a'";
  // Some rows turn on which word a flag consumes. In "--db --copy=x" the text flag takes the next
  // word as its value, so db is "--copy=x", no copy is given and the help appears without a
  // message. A boolean takes a value only after "=": in "--atomic false" the word false is left
  // over and refused as an operand. "--help=0" is a valid false, so it counts as help not asked
  // for and the status is 1.
  const Case cases[] = {
      {{}, kHelp, "", 1},
      {{"--version", "--help"}, "1.0.0\n", "", 0},
      {{"-version", "--db=x", "--bogus=1"}, kHelp, "flag provided but not defined: -bogus\n", 1},
      {{"--version=false", "--help"}, kHelp, "", 0},
      {{"--help=T"}, kHelp, "", 0},
      {{"--help=0"}, kHelp, "", 1},
      {{"--version=1", "--db", "--copy=x"}, "1.0.0\n", "", 0},
      {{"--db"}, kHelp, "flag needs an argument: -db\n", 1},
      {{"--db", "--copy=x"}, kHelp, "", 1},
      {{"--Help"}, kHelp, "flag provided but not defined: -Help\n", 1},
      {{"--help=yes"}, kHelp, "invalid boolean value \"yes\" for -help: parse error\n", 1},
      {{"--help=\"a\n"}, kHelp,
       "invalid boolean value \"\\\"a\\n\" for -help: parse error\n", 1},
      {{"---db=x"}, kHelp, "bad flag syntax: ---db=x\n", 1},
      {{"--=x", "--version"}, kHelp, "bad flag syntax: --=x\n", 1},
      {{"-h=1"}, kHelp, "", 1},
      {{"--h", "--version"}, kHelp, "", 1},
      // The tool takes no operands: a word left over is refused.
      {{"x", "--version"}, kHelp, "unexpected argument: x\n", 1},
      {{"--", "--version"}, kHelp, "unexpected argument: --version\n", 1},
      {{"-", "--version"}, kHelp, "unexpected argument: -\n", 1},
      {{"--version", "--"}, "1.0.0\n", "", 0},
      {{"--atomic", "false", "--driver=mysql", "--db=host=h", copy}, kHelp,
       "unexpected argument: false\n", 1},
      {{"--bogus", "--version"}, kHelp, "flag provided but not defined: -bogus\n", 1},
      {{"--driver=", "--db=host=h", copy}, kHelp, "", 1},
      {{"--driver=mysql", "--db=host=h"}, kHelp, "", 1},
      // --copy-file given empty is a bad value (status 2), not a missing list.
      {{"--driver=mysql", "--db=host=h", "--copy-file="},
       "",
       "panic: invalid value \"\" for --copy-file: want the path of the copy list's "
       "file, "
       "or - for standard input\n\nrowhaul stopped before copying\n\tstep: read "
       "options\n",
       2},
      {{"--DM_HOME=/opt/dm", "--version"}, "1.0.0\n", "", 0},
      // A switch among the opt-in options takes a boolean or nothing, as
      // --help does.
      {{"--atomic=yes", "--driver=mysql", "--db=host=h", copy}, kHelp,
       "invalid boolean value \"yes\" for -atomic: parse error\n", 1},
  };
  for (const Case& c : cases) {
    std::string trace;
    // Brackets show where each argument starts and ends in a failure report: "--db", "--copy=x"
    // becomes "[--db] [--copy=x] ", which a plain join would not tell from one argument with a
    // space.
    for (const auto& arg : c.args) trace += "[" + arg + "] ";
    SCOPED_TRACE(trace);
    const testing::ProcessResult result = testing::RunRowhaul(c.args);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.status);
  }
}

// A fatal stop differs from a usage error: status 2, an empty standard output, and a standard
// error that opens with the panic text and names the step reached further down. The password from
// --db must not show up anywhere in it.
TEST(CliTest, FatalStopNamesTheStepAndHidesThePassword) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string panic;
    std::string step;
  };
  // The last two rows also pass the unknown driver "Mysql" yet expect a copy list error, which
  // proves that the copy list is read before the driver is looked up. Statements are numbered by
  // their place between semicolons, empty ones included: in "...;;COPY (SELECT 2)..." the empty
  // text is number 2, so the bad statement is number 3. Its closing semicolon is not part of the
  // quoted text.
  const Case cases[] = {
      {"unknown driver",
       {"--driver=Mysql", "--db=host=h user=u password=s3cret port=1 database=d",
        "--copy=COPY (SELECT 1) TO 'a.parquet'"},
       "panic: sql: unknown driver \"Mysql\" (forgotten import?)\n\n",
       "\tstep: connect\n"},
      {"invalid copy statement, found before connecting",
       {"--db=password=s3cret", "--driver=Mysql",
        "--copy=COPY (SELECT 1) TO 'a.parquet';;COPY (SELECT 2) TO b.parquet;"},
       "panic: invalid copy statement 3: \"COPY (SELECT 2) TO b.parquet\": "
       "expected COPY (query) TO 'path'\n\n",
       "\tstep: read copy list\n"},
      {"a second quoted text after the path, found before connecting",
       {"--db=password=s3cret", "--driver=Mysql",
        "--copy=COPY (SELECT 1 AS a) TO 'a.parquet'  -- was 'orders-2023.parquet'"},
       "panic: invalid copy statement 1: \"COPY (SELECT 1 AS a) TO 'a.parquet'  -- was "
       "'orders-2023.parquet'\": expected COPY (query) TO 'path'\n\n",
       "\tstep: read copy list\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::ProcessResult result = testing::RunRowhaul(c.args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    // Comparing only the start leaves room for the trace that follows. The expected text ends in
    // the blank line after the message, so extra words at the end of the message would still fail.
    // Taking a prefix from position 0 is valid even when the output is shorter or empty.
    EXPECT_EQ(result.err.substr(0, c.panic.size()), c.panic);
    EXPECT_NE(result.err.find(c.step), std::string::npos) << result.err;
    // Searches the whole output, trace included, not just the panic line.
    EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
  }
}

// A bad value of an opt-in option stops the run before anything connects,
// whatever the flag syntax that carried it.
TEST(CliTest, BadOptionValuesStopTheRunNamingOptionAndValue) {
  // An option is a list of words because some rows pass the value as a separate word, and others
  // need a second option to make the value bad. The message is a prefix; several rows end it
  // early, before the limits or the rest of the hint.
  struct Case {
    std::vector<std::string> option;
    std::string message;
  };
  // Values are case-sensitive, hence the refusals of SNAPPY and COMPACT. A compression level is
  // judged against the codec in effect: with no --compression that is snappy, which takes none, so
  // 3 is refused there, while 12 for gzip is refused for lying outside 0 to 9. Under
  // --layout=compact the codec in effect becomes zstd, unless --compression names another.
  const Case cases[] = {
      {{"--compression=brotli"},
       "invalid value \"brotli\" for --compression: want snappy, zstd, gzip, lz4 or none"},
      {{"-compression", "SNAPPY"},
       "invalid value \"SNAPPY\" for --compression: want snappy, zstd, gzip, lz4 or none"},
      {{"--compression="},
       "invalid value \"\" for --compression: want snappy, zstd, gzip, lz4 or none"},
      {{"--compression-level=3"},
       "invalid value \"3\" for --compression-level: codec snappy takes no level"},
      {{"--compression=gzip", "--compression-level", "12"},
       "invalid value \"12\" for --compression-level: codec gzip takes levels 0 to 9"},
      {{"--compression=zstd", "--compression-level=fast"},
       "invalid value \"fast\" for --compression-level: want a whole number"},
      {{"--max-rows-per-file=0"},
       "invalid value \"0\" for --max-rows-per-file: want a whole number from 1 to"},
      {{"--jobs=0"}, "invalid value \"0\" for --jobs: want a whole number from 1 to 64"},
      {{"--timeout=30"},
       "invalid value \"30\" for --timeout: want a positive duration such as 30s, 5m or 1m30s"},
      {{"--max-file-size", "12XB"},
       "invalid value \"12XB\" for --max-file-size: want a positive size such as 512MiB"},
      {{"--layout=small"}, "invalid value \"small\" for --layout: want fixed or compact"},
      {{"-layout", "COMPACT"}, "invalid value \"COMPACT\" for --layout: want fixed or compact"},
      {{"--layout="}, "invalid value \"\" for --layout: want fixed or compact"},
      // The compact layout's own codec takes a level; snappy, chosen, none.
      {{"--layout=compact", "--compression=snappy", "--compression-level=3"},
       "invalid value \"3\" for --compression-level: codec snappy takes no level"},
      {{"--layout=compact", "--compression-level=99"},
       "invalid value \"99\" for --compression-level: codec zstd takes levels"},
      // Given empty, an option is refused like any other bad value.
      {{"--jobs="}, "invalid value \"\" for --jobs: want a whole number from 1 to 64"},
      {{"--jobs", ""}, "invalid value \"\" for --jobs: want a whole number from 1 to 64"},
      {{"--timeout="}, "invalid value \"\" for --timeout: want a positive duration"},
      {{"--max-rows-per-file="}, "invalid value \"\" for --max-rows-per-file: want a whole"},
      {{"--max-file-size="}, "invalid value \"\" for --max-file-size: want a positive size"},
      {{"--compression=zstd", "--compression-level="},
       "invalid value \"\" for --compression-level: want a whole number"},
      // An empty path or TLS setting (an unset shell variable) is never
      // taken as absent: that would connect without TLS or read no file.
      {{"--ssl-mode="}, "invalid value \"\" for --ssl-mode: want DISABLED, PREFERRED"},
      {{"--ssl-ca="},
       "invalid value \"\" for --ssl-ca: want the file of the authorities"},
      {{"--ssl-ca", ""},
       "invalid value \"\" for --ssl-ca: want the file of the authorities"},
      {{"--ssl-capath="}, "invalid value \"\" for --ssl-capath: want the directory"},
      {{"--ssl-cert="}, "invalid value \"\" for --ssl-cert: want the file of the client"},
      {{"--ssl-key="}, "invalid value \"\" for --ssl-key: want the file of the client"},
      {{"--ssl-crl="}, "invalid value \"\" for --ssl-crl: want the file of revoked"},
      {{"--ssl-cipher="}, "invalid value \"\" for --ssl-cipher: want a cipher list"},
      {{"--tls-version="}, "invalid value \"\" for --tls-version: want TLSv1.2, TLSv1.3"},
      {{"--socket="}, "invalid value \"\" for --socket: want the path of the server's"},
      {{"--defaults-file="}, "invalid value \"\" for --defaults-file: want the path"},
      {{"--defaults-extra-file="}, "invalid value \"\" for --defaults-extra-file: want"},
      {{"--copy-file="}, "invalid value \"\" for --copy-file: want the path"},
      {{"--password-file="}, "invalid value \"\" for --password-file: want the path"},
      {{"--server-public-key-path="},
       "invalid value \"\" for --server-public-key-path: want the file"},
      {{"--split-by="}, "invalid value \"\" for --split-by: want a column name"},
      {{"--split-by=id", "--splits=2", "--manifest="},
       "invalid value \"\" for --manifest: want the path of the manifest file"},
  };
  for (const Case& c : cases) {
    // Everything except the option under test is acceptable here: a known driver, a well-formed
    // descriptor and a valid copy statement. A bad value that slipped through would therefore get
    // as far as connecting to port 1 and fail there, with a different message and step.
    std::vector<std::string> args = {"--driver=mysql", "--db=host=127.0.0.1 port=1",
                                     "--copy=COPY (SELECT 1) TO 'never.parquet'"};
    // Inserting the option words as one block keeps a flag next to its separate value, as in
    // "--jobs" followed by an empty word.
    args.insert(args.begin(), c.option.begin(), c.option.end());
    // Rows that begin with the same word, such as the two starting with --layout=compact, share
    // this trace; the error output streamed below tells them apart. The option list must not be
    // empty.
    SCOPED_TRACE(c.option[0]);
    const testing::ProcessResult result = testing::RunRowhaul(args);
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    const std::string panic = "panic: " + c.message;
    EXPECT_EQ(result.err.substr(0, panic.size()), panic) << result.err;
    // The step line shows that the value was refused while the options were being read, not later
    // on the way to the server.
    EXPECT_NE(result.err.find("\tstep: read options\n"), std::string::npos) << result.err;
  }
}

// Targets are checked before anything connects (the descriptor's port 1
// would refuse): with --jobs, two copies that write one file could run at
// once; with --atomic, a target a rename cannot replace properly.
TEST(CliTest, TargetsThatCannotWorkStopTheRunBeforeConnecting) {
  // Must outlive the runs below, since the last case points the tool at a path inside it.
  const testing::TempDir dir;
  // With a size limit the target p.parquet is written as numbered parts, the first being
  // p-00000.parquet. A directory in that place makes the target impossible, which the check can
  // find only by looking at the part's name instead of the name in the statement.
  std::filesystem::create_directory(dir.File("p-00000.parquet"));
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string copy;
    std::string panic;  // empty: passes the check, then fails to connect
    std::string trace;
  };
  // Quotes both targets as they were spelled in the statements, although they were matched as one
  // file.
  const std::string same_file =
      "copy statements 1 and 2 write the same file, \"t.parquet\" and \"./t.parquet\", and "
      "--jobs could run them at once: give them different targets, or leave out --jobs";
  // Targets are compared as the files they lead to. With a row limit, "u.parquet" and
  // "u-{part}.parquet" both start at u-00000.parquet, so statements 1 and 3 clash and statement 2
  // does not. The same clash is allowed with --jobs=1, because the statements then run one after
  // another. For --atomic the trace names the statement at fault: the regular target of statement
  // 1 passes, /dev/null in statement 2 does not.
  const Case cases[] = {
      {"one file, two spellings",
       {"--jobs=2"},
       "COPY (SELECT seq AS a FROM seq_1_to_300000) TO 't.parquet'; "
       "COPY (SELECT seq AS b FROM seq_1_to_20000) TO './t.parquet'",
       same_file, "rowhaul stopped in copy statement 2\n\tstep: read copy list\n"
                  "\ttarget: \"./t.parquet\"\n"},
      {"parts of one pattern",
       {"--jobs=3", "--max-rows-per-file=10"},
       "COPY (SELECT 1) TO 'u.parquet'; COPY (SELECT 2) TO 'v.parquet'; "
       "COPY (SELECT 3) TO 'u-{part}.parquet'",
       "copy statements 1 and 3 write the same file, \"u-00000.parquet\" (a part of "
       "\"u.parquet\") and \"u-00000.parquet\" (a part of \"u-{part}.parquet\")",
       "rowhaul stopped in copy statement 3\n"},
      {"one after another", {"--jobs=1"},
       "COPY (SELECT 1) TO 't.parquet'; COPY (SELECT 2) TO './t.parquet'", "", ""},
      {"different files", {"--jobs=2"},
       "COPY (SELECT 1) TO 't.parquet'; COPY (SELECT 2) TO 'u.parquet'", "", ""},
      {"a device",
       {"--atomic"},
       "COPY (SELECT 1) TO 't.parquet'; COPY (SELECT 2) TO '/dev/null'",
       "cannot replace /dev/null atomically: it is a character device, not a regular file",
       "rowhaul stopped in copy statement 2\n"},
      {"a directory for a first part",
       {"--atomic", "--max-file-size=1MiB"},
       "COPY (SELECT 1) TO '" + dir.File("p.parquet") + "'",
       "cannot replace " + dir.File("p-00000.parquet") +
           " atomically: it is a directory, not a regular file",
       "rowhaul stopped in copy statement 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    // Port 1 on the local host is expected to have no listener, so a run that passes the target
    // check ends quickly in a refused connection.
    args.insert(args.end(), {"--driver=mysql", "--db=host=127.0.0.1 port=1 user=u",
                             "--copy=" + c.copy});
    const testing::ProcessResult result = testing::RunRowhaul(args);
    EXPECT_EQ(result.exit_status, 2);
    // An empty panic means the targets are fine, and the proof is that the run got as far as the
    // connection and failed there.
    const std::string panic =
        "panic: " + (c.panic.empty() ? "dial tcp 127.0.0.1:1: connect: connection refused"
                                     : c.panic);
    EXPECT_EQ(result.err.substr(0, panic.size()), panic) << result.err;
    // An empty trace is found at position 0 of whatever was printed, so the rows that reach the
    // connection make no claim about the trace.
    EXPECT_NE(result.err.find(c.trace), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace rowhaul
