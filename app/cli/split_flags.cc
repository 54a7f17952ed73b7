#include "app/cli/split_flags.h"

#include <utility>

#include "app/cli/option_values.h"

namespace rowhaul::app {
namespace {

// Far more ranges than any server has connections; the part numbers stay
// five digits.
constexpr int64_t kMaxSplits = 99999;

}  // namespace

SplitFlags::SplitFlags(FlagSet& flags)
    : flags_(&flags),
      split_by_(flags.String("split-by", "")),
      splits_(flags.String("splits", "")),
      split_range_(flags.String("split-range", "")),
      slice_(flags.String("slice", "")),
      manifest_(flags.String("manifest", "")),
      resume_(flags.Bool("resume", false)),
      consistent_(flags.Bool("consistent", false)) {}

Result<SplitRequest> SplitFlags::Read(size_t statement_count) const {
  SplitRequest request;
  request.consistent = *consistent_;
  const bool split = flags_->Given("split-by");
  const std::pair<const char*, const std::string*> needing_split[] = {
      {"splits", splits_}, {"split-range", split_range_}, {"slice", slice_},
      {"manifest", manifest_}};
  for (const auto& [name, value] : needing_split) {
    if (!split && flags_->Given(name)) {
      return InvalidOptionValue(name, *value, "needs --split-by=COLUMN");
    }
  }
  if (*resume_ && !flags_->Given("manifest")) {
    return InvalidOptionValue("resume", "true", "needs --manifest=PATH, where progress is kept");
  }
  if (!split) return request;
  request.column = *split_by_;
  if (request.column.empty()) return InvalidOptionValue("split-by", "", "want a column name");
  if (statement_count != 1) {
    return InvalidOptionValue("split-by", request.column,
                              "splits one copy, and the copy list holds " +
                                  std::to_string(statement_count));
  }
  if (!flags_->Given("splits")) {
    return InvalidOptionValue("split-by", request.column, "needs --splits=N, the range count");
  }
  Result<int64_t> splits = ParseCount("splits", *splits_, 1, kMaxSplits);
  if (!splits.ok()) return splits.status();
  request.splits = static_cast<int>(*splits);
  if (flags_->Given("split-range")) {
    const size_t dots = split_range_->find("..");
    if (dots == std::string::npos || dots == 0 || dots + 2 == split_range_->size()) {
      return InvalidOptionValue("split-range", *split_range_,
                                "want LOW..HIGH, such as 1..1000000 or 2024-01-01..2024-12-31");
    }
    request.range_low = split_range_->substr(0, dots);
    request.range_high = split_range_->substr(dots + 2);
  }
  ROWHAUL_RETURN_IF_ERROR(ReadSlice(request));
  request.manifest = *manifest_;
  if (flags_->Given("manifest") && request.manifest.empty()) {
    return InvalidOptionValue("manifest", "", "want the path of the manifest file");
  }
  request.resume = *resume_;
  return request;
}

Status SplitFlags::ReadSlice(SplitRequest& request) const {
  if (!flags_->Given("slice")) return Status::Ok();
  const std::string& text = *slice_;
  const Status invalid = InvalidOptionValue(
      "slice", text, "want I/N with 0 <= I < N <= --splits, such as 0/4");
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return invalid;
  Result<int64_t> count = ParseCount("slice", text.substr(slash + 1), 1, request.splits);
  Result<int64_t> index = ParseCount("slice", text.substr(0, slash), 0, kMaxSplits);
  if (!count.ok() || !index.ok() || *index >= *count) return invalid;
  request.slice_index = static_cast<int>(*index);
  request.slice_count = static_cast<int>(*count);
  // Processes that each read MIN and MAX of a live table could cut the
  // ranges differently, and lose or repeat rows between them.
  if (request.slice_count > 1 && request.range_low.empty()) {
    return InvalidOptionValue("slice", text,
                              "needs --split-range=LOW..HIGH, so that every process cuts the "
                              "same ranges");
  }
  return Status::Ok();
}

}  // namespace rowhaul::app
