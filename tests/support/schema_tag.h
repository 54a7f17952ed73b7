// Tags: the comma-separated key=value texts that describe one schema node in
// a JSON schema description, such as "name=price, type=DOUBLE,
// repetitiontype=OPTIONAL". Tests describe schemas this way.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "parquet/file/types.h"

namespace rowhaul::parquet {

// What a tag can say about a node, and alike about the key and value sides
// of a map node.
struct TagSettings {
  std::string type;            // a physical type name; empty for a group
  std::string converted_type;  // a converted type name, or any other text
  int32_t length = 0;
  int32_t scale = 0;
  int32_t precision = 0;
  int32_t field_id = 0;
  Encoding encoding = Encoding::kPlain;
  Repetition repetition = Repetition::kRequired;
  bool omit_stats = false;
  bool adjusted_to_utc = false;
  // Logical-type fields by key, e.g. "logicaltype" -> "STRING".
  std::map<std::string, std::string> logical_type;
};

struct ParsedTag : TagSettings {
  std::string external_name;  // written to the file
  std::string internal_name;  // names the node inside the writer
  TagSettings key;            // map key side; no effect on a flat schema
  TagSettings value;          // map value side; no effect on a flat schema
};

// Reads a tag. Errors read "failed parse tag: " and the first bad item's
// error, e.g. "failed parse tag: expect 'key=value' but got 'b)'".
Result<ParsedTag> ParseTag(std::string_view tag);

}  // namespace rowhaul::parquet
