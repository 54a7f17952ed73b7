#include "parquet/encoding/compact_chunk.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/parquet/encoding_decoders.h"

namespace rowhaul::parquet {
namespace {

// A page of one value too large for any dictionary goes straight into the
// page body, whatever the chunk's state: the chunk's scratch buffers never
// hold a second copy of it, so a huge value costs the compact layout no
// more memory than the fixed one.
TEST(CompactChunkTest, HugeValueIsEncodedWithoutSecondCopy) {
  const std::string huge(12 << 20, 'h');  // past the 8 MiB dictionary limit
  const std::vector<std::string_view> small(1000, "repeated");
  struct Case {
    std::string name;
    std::vector<std::vector<std::string_view>> pages_before;
  };
  const Case cases[] = {
      {"first page", {}},
      {"after dictionary pages", {small, small}},
      {"after a fallback page", {{std::string_view(huge).substr(0, 9 << 20)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompactChunk chunk(PhysicalType::kByteArray);
    CompactScratch scratch;
    std::string body;
    for (const std::vector<std::string_view>& page : c.pages_before) {
      body.clear();
      chunk.AppendValues(std::span<const std::string_view>(page), &scratch, &body);
    }
    scratch.candidate.shrink_to_fit();
    scratch.other_candidate.shrink_to_fit();
    body = "LV";  // a page body may start with definition levels
    const std::string_view values[] = {huge};
    const Encoding encoding =
        chunk.AppendValues(std::span<const std::string_view>(values), &scratch, &body);
    EXPECT_EQ(encoding, Encoding::kDeltaLengthByteArray);
    ASSERT_EQ(body.substr(0, 2), "LV");
    const std::vector<std::string> decoded =
        testing::DecodeDeltaLengthByteArray(std::string_view(body).substr(2));
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_TRUE(decoded[0] == huge);
    EXPECT_LT(scratch.candidate.capacity(), huge.size());
    EXPECT_LT(scratch.other_candidate.capacity(), huge.size());
  }
}

}  // namespace
}  // namespace rowhaul::parquet
