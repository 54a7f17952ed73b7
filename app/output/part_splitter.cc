#include "app/output/part_splitter.h"

#include <cstdio>

#include "app/output/atomic_target.h"
#include "app/output/root_name.h"

namespace rowhaul::app {

std::string PartPath(const std::string& target, int part_number) {
  char number[16];
  std::snprintf(number, sizeof number, "%05d", part_number);
  constexpr std::string_view kPlaceholder = "{part}";
  if (target.find(kPlaceholder) != std::string::npos) {
    std::string path;
    size_t start = 0;
    for (size_t found; (found = target.find(kPlaceholder, start)) != std::string::npos;
         start = found + kPlaceholder.size()) {
      path.append(target, start, found - start).append(number);
    }
    return path.append(target, start);
  }
  const size_t name_start = target.rfind('/') == std::string::npos ? 0 : target.rfind('/') + 1;
  size_t dot = target.rfind('.');
  // A name without an extension, or a hidden file's leading dot, gets the
  // number at its end.
  if (dot == std::string::npos || dot <= name_start) dot = target.size();
  return target.substr(0, dot) + "-" + number + target.substr(dot);
}

PartSplitter::PartSplitter(std::string target, parquet::FileSchema schema, Settings settings)
    : target_(std::move(target)), schema_(std::move(schema)), settings_(settings) {}

PartSplitter::~PartSplitter() = default;

uint64_t PartSplitter::bytes_written() const {
  return bytes_of_finished_parts_ + (file_ ? file_->bytes_written() : 0);
}

Status PartSplitter::Open() {
  const std::string path = settings_.limits.splits()
                               ? PartPath(target_, static_cast<int>(paths_.size()))
                               : target_;
  Result<std::unique_ptr<TargetFile>> target =
      settings_.atomic ? OpenAtomicTarget(path) : OpenTargetFile(path);
  if (!target.ok()) return target.status();
  target_file_ = std::move(target).value();
  paths_.push_back(path);
  file_ = std::make_unique<parquet::FdOutputFile>(target_file_->fd(), path);
  parquet::FileSchema schema = schema_;
  // Each part is named after itself, as a single file is after the target.
  if (!schema.elements.empty()) schema.elements[0].name = DeriveRootName(path);
  Result<std::unique_ptr<parquet::Writer>> writer =
      parquet::Writer::Create(std::move(schema), file_.get(), 4, settings_.writer);
  if (!writer.ok()) return writer.status();
  writer_ = std::move(writer).value();
  rows_in_part_ = 0;
  return Status::Ok();
}

bool PartSplitter::PartIsFull() const {
  const PartLimits& limits = settings_.limits;
  if (rows_in_part_ == 0) return false;  // every part holds at least one row
  if (limits.max_rows != 0 && rows_in_part_ >= limits.max_rows) return true;
  return limits.max_bytes != 0 &&
         file_->bytes_written() + writer_->BufferedBytes() >= limits.max_bytes;
}

Status PartSplitter::Write(std::span<const parquet::Field> row) {
  if (PartIsFull()) {
    ROWHAUL_RETURN_IF_ERROR(FinishPart());
    ROWHAUL_RETURN_IF_ERROR(Open());
  }
  ++rows_in_part_;
  return writer_->Write(row);
}

Status PartSplitter::FinishPart() {
  ROWHAUL_RETURN_IF_ERROR(writer_->Stop());
  ROWHAUL_RETURN_IF_ERROR(target_file_->Commit());
  bytes_of_finished_parts_ += file_->bytes_written();
  writer_.reset();
  file_.reset();
  target_file_.reset();
  return Status::Ok();
}

Status PartSplitter::Finish() { return FinishPart(); }

}  // namespace rowhaul::app
