/*
 * Chooses the encoder for a result once, from its typing: kExact gets ExactRowEncoder, and any
 * other value falls through to TextRowEncoder.
 */
#include "app/columns/row_encoder.h"

#include "app/columns/exact_row_encoder.h"
#include "app/columns/text_row_encoder.h"

namespace rowhaul::app {

std::unique_ptr<RowEncoder> MakeRowEncoder(std::span<const sql::ColumnInfo> columns,
                                           ColumnTyping typing) {
  if (typing == ColumnTyping::kExact) return std::make_unique<ExactRowEncoder>(columns);
  return std::make_unique<TextRowEncoder>(columns);
}

}  // namespace rowhaul::app
