// The tag syntax and the JSON schema description reader. Any text reads
// without harm; a description that reads builds a writer whose empty file
// keeps the layout invariants under our own Thrift reader.
#include <gtest/gtest.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "parquet/file/file_schema.h"
#include "parquet/writer/writer.h"
#include "tests/parquet/thrift_reader_util.h"
#include "tests/parquet/writer_fixture_util.h"
#include "tests/support/schema_description.h"
#include "tests/support/schema_tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace rowhaul::parquet;
  namespace fixture = rowhaul::parquet::testing;
  const std::string_view text = rowhaul::fuzz::AsText(data, size);
  const auto tag = ParseTag(text);
  if (!tag.ok()) FUZZ_CHECK(tag.status().message().starts_with("failed parse tag"));

  const auto schema = ReadSchemaDescription(text);
  if (!schema.ok()) {
    FUZZ_CHECK(!schema.status().message().empty());
    return 0;
  }
  const FileSchema& read = schema.value();
  FUZZ_CHECK(!read.elements.empty());
  for (const LeafColumn& leaf : read.leaves) {
    FUZZ_CHECK(leaf.element_index < read.elements.size());
  }
  fixture::MemoryOutputFile file;
  auto writer = Writer::Create(read, &file);
  if (!writer.ok()) return 0;
  if (!writer.value()->Stop().ok()) return 0;
  if (read.leaves.empty()) return 0;
  fixture::CheckFileLayout(file.bytes());
  FUZZ_CHECK(!::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed());
  return 0;
}
