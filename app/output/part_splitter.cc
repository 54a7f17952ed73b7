#include "app/output/part_splitter.h"

#include "app/output/root_name.h"

namespace rowhaul::app {

PartSplitter::PartSplitter(std::string target, parquet::FileSchema schema,
                           Settings settings)
    : target_(std::move(target)),
      schema_(std::move(schema)),
      settings_(settings),
      store_(settings.store != nullptr ? *settings.store : StoreFor(target_)) {}

PartSplitter::~PartSplitter() = default;

uint64_t PartSplitter::bytes_written() const {
  return bytes_of_finished_parts_ + (target_file_ ? target_file_->bytes_written() : 0);
}

uint64_t PartSplitter::bytes_buffered() const {
  return writer_ ? writer_->BufferedBytes() : 0;
}

Status PartSplitter::Open() {
  const bool splits = settings_.limits.splits();
  const std::string path =
      splits ? PartPath(target_, static_cast<int>(paths_.size())) : target_;
  // A folder of parts is made as it is named; a single file's folder has to
  // exist, as for any plain open.
  if (splits) ROWHAUL_RETURN_IF_ERROR(store_.CreateFolders(path));
  Result<std::unique_ptr<TargetFile>> target = store_.Create(
      path, {.atomic = settings_.atomic, .reader_wait = settings_.reader_wait});
  if (!target.ok()) return target.status();
  target_file_ = std::move(target).value();
  paths_.push_back(path);
  parquet::FileSchema schema = schema_;
  // Each part is named after itself, as a single file is after the target.
  if (!schema.elements.empty()) schema.elements[0].name = DeriveRootName(path);
  Result<std::unique_ptr<parquet::Writer>> writer = parquet::Writer::Create(
      std::move(schema), &target_file_->output(), settings_.writer);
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
         target_file_->bytes_written() + writer_->BufferedBytes() >= limits.max_bytes;
}

// A writer whose estimate still counts rows as buffered, not as they will
// be in the file (the compact layout before its first flush), converts
// them before the part is judged full, so that parts land near max_bytes.
Status PartSplitter::Write(std::span<const parquet::Field> row) {
  if (PartIsFull() && !writer_->estimate_settled()) {
    ROWHAUL_RETURN_IF_ERROR(writer_->SettleEstimate());
  }
  if (PartIsFull()) {
    ROWHAUL_RETURN_IF_ERROR(FinishPart());
    ROWHAUL_RETURN_IF_ERROR(Open());
  }
  ++rows_in_part_;
  return writer_->Write(row);
}

// A finished file is sealed at once, then waits for its commit until the
// last is complete: an atomic one under its temporary name, so that a
// failure in a later part leaves every earlier target as it was (a file
// written at its name is in place already, and its commit changes nothing).
Status PartSplitter::FinishPart() {
  ROWHAUL_RETURN_IF_ERROR(writer_->Stop());
  ROWHAUL_RETURN_IF_ERROR(target_file_->Seal());
  bytes_of_finished_parts_ += target_file_->bytes_written();
  WrittenFile written{paths_.back(), rows_in_part_, target_file_->bytes_written(), ""};
  if (settings_.checksums) {
    Result<TargetStore::Facts> facts = store_.FactsOf(*target_file_);
    if (!facts.ok()) return facts.status();
    written.sha256 = std::move(facts)->sha256;
  }
  written_.push_back(std::move(written));
  writer_.reset();
  sealed_.push_back(std::move(target_file_));
  target_file_.reset();
  return Status::Ok();
}

Status PartSplitter::Finish() {
  ROWHAUL_RETURN_IF_ERROR(FinishPart());
  if (settings_.put_in_place_later != nullptr) {
    settings_.put_in_place_later->Add(settings_.set_order, std::move(sealed_));
  } else {
    ROWHAUL_RETURN_IF_ERROR(store_.Commit(sealed_));
  }
  sealed_.clear();
  if (!settings_.remove_leftovers) return Status::Ok();
  // Last, once the new set is complete: a failure before here leaves the
  // earlier run's parts as they were.
  if (settings_.limits.splits()) {
    return RemoveStaleParts(store_, target_, static_cast<int>(paths_.size()));
  }
  return settings_.atomic ? RemoveTemporariesOf(store_, target_) : Status::Ok();
}

}  // namespace rowhaul::app
