#include "app/copy/copy_file.h"

#include <unistd.h>

#include "app/copy/copy_statement.h"
#include "base/input_file.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

Status FileError(const std::string& path, const std::string& reason) {
  const std::string shown =
      path == kStandardInputName ? "\"-\" (standard input)" : Quote(path);
  return Status::Error("copy file " + shown + ": " + reason);
}

}  // namespace

Result<std::string> ReadCopyFile(const std::string& path,
                                 std::chrono::milliseconds wait) {
  InputLimits limits{.max_bytes = kCopyFileMaxBytes,
                     .wait = wait,
                     .limit_note = "give a longer copy list in several runs"};
  // Standard input is the user's own pipe: its writer may take its time.
  const bool from_input = path == kStandardInputName;
  if (from_input) limits.wait = std::chrono::milliseconds(0);
  Result<InputText> input = from_input ? ReadInputDescriptor(STDIN_FILENO, limits)
                                       : ReadInputFile(path, limits);
  if (!input.ok()) return FileError(path, input.status().message());
  // A statement the list cannot read is reported when the list is parsed.
  Result<std::vector<CopyStatement>> statements = ParseCopyList(input->text);
  if (statements.ok() && statements->empty())
    return FileError(path, "holds no copy statement");
  return std::move(input->text);
}

}  // namespace rowhaul::app
