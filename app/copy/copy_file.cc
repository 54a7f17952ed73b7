#include "app/copy/copy_file.h"

#include <unistd.h>

#include <string_view>

#include "app/copy/copy_statement.h"
#include "base/input_file.h"
#include "base/quote.h"

namespace rowhaul::app {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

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
  // Some editors begin a UTF-8 file with a byte-order mark; it is no part
  // of the first statement.
  if (input->text.starts_with(kUtf8ByteOrderMark)) {
    input->text.erase(0, kUtf8ByteOrderMark.size());
  }
  // A statement the list cannot read is reported when the list is parsed.
  Result<std::vector<CopyStatement>> statements = ParseCopyList(input->text);
  if (statements.ok() && statements->empty())
    return FileError(path, "holds no copy statement");
  return std::move(input->text);
}

}  // namespace rowhaul::app
