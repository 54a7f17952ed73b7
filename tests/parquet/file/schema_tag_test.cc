/*
 * Checks ParseTag, which reads a comma-separated list of key=value items into a ParsedTag, and the
 * name lookups for physical and converted types. Items take effect from left to right, and the
 * first bad one ends the parse with an error. Keys starting with "key" or "value" fill the nested
 * key and value settings rather than the column's own. The tables compare names, settings and
 * exact error texts.
 */
#include "tests/support/schema_tag.h"

#include <gtest/gtest.h>

#include <string>

#include "parquet/file/schema_names.h"

namespace rowhaul::parquet {
namespace {

TEST(SchemaTagTest, ReadsAColumnEntry) {
  // No inname is given, so the internal name comes from converting the external one: "title"
  // becomes "Title". Settings that the tag leaves out keep their defaults, here false and 0.
  const Result<ParsedTag> tag = ParseTag(
      "name=title, type=BYTE_ARRAY, convertedtype=UTF8, encoding=PLAIN_DICTIONARY, "
      "repetitiontype=OPTIONAL");
  ASSERT_TRUE(tag.ok()) << tag.status().message();
  EXPECT_EQ(tag->external_name, "title");
  EXPECT_EQ(tag->internal_name, "Title");
  EXPECT_EQ(tag->type, "BYTE_ARRAY");
  EXPECT_EQ(tag->converted_type, "UTF8");
  EXPECT_EQ(tag->encoding, Encoding::kPlainDictionary);
  EXPECT_EQ(tag->repetition, Repetition::kOptional);
  EXPECT_FALSE(tag->omit_stats);
  EXPECT_EQ(tag->length, 0);
}

// One tag with the external name it should yield as written and the internal name derived from it
// or set by inname.
struct NameCase {
  std::string tag;
  std::string external_name;
  std::string internal_name;
};

TEST(SchemaTagTest, NamesLoseTabsAndSurroundingWhiteSpaceOnly) {
  // An item splits at its first equals sign, so "x = 1" stays whole as a value and converts to X,
  // 32, 61, 32, 1. Tabs vanish even inside a key. The first name settles the internal name unless
  // inname sets it: "name=a, name=b" gives "b" outside and "A" inside. An inname is taken without
  // conversion, which is why "a b" keeps its space.
  const NameCase kCases[] = {
      {"name=x = 1", "x = 1", "X3261321"},
      {"NAME=x", "x", "X"},
      {"  nAmE  =  v  ", "v", "V"},
      {"name=\ta b\t", "a b", "A32b"},
      {"na\tme=a\tb", "ab", "Ab"},
      {"name=\xE3\x80\x80v\xC2\xA0\xC2\x85\xE2\x80\xAF", "v", "V"},
      {"name=\n\r\v\fv \xE2\x80\x8A", "v", "V"},
      {"name=\xE2\x80\x8Bv", "\xE2\x80\x8Bv",
       "Pq_226128139v"},                // U+200B is no white space
      {"name=v\x85", "v\x85", "V133"},  // nor is a lone continuation byte
      {"name=a, inname=B, name=c", "c", "B"},
      {"name=a, name=b", "b", "A"},
      {"inname=a b", "", "a b"},
      {"name=", "", ""},
  };
  for (const NameCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.tag));
    const Result<ParsedTag> tag = ParseTag(c.tag);
    ASSERT_TRUE(tag.ok()) << tag.status().message();
    EXPECT_EQ(tag->external_name, c.external_name);
    EXPECT_EQ(tag->internal_name, c.internal_name);
  }
}

TEST(SchemaTagTest, SettingsTakeEffectLeftToRight) {
  // Repeated keys show that the later value wins, and mixed case that encoding and repetition
  // words ignore it. The numbers cover a plus sign, a minus sign, leading zeros read as decimal
  // (0012 is 12) and the largest 32-bit value.
  const Result<ParsedTag> tag = ParseTag(
      "type=INT32, type=DOUBLE, encoding=Rle_Dictionary, encoding=delta_BYTE_array, "
      "repetitiontype=Repeated, omitstats=T, isadjustedtoutc=True, length=+5, scale=-7, "
      "precision=0012, fieldid=2147483647, convertedtype=nonsense, "
      "logicaltype=DECIMAL, logicaltype.scale=2, "
      "keytype=INT64, keyconvertedtype=UTF8, keylength=3, keyencoding=RLE, "
      "keyrepetitiontype=optional, keyomitstats=1, keylogicaltype=STRING, "
      "valuescale=4, valueencoding=byte_stream_split, valueisadjustedtoutc=true, "
      "valuelogicaltype.unit=MILLIS");
  ASSERT_TRUE(tag.ok()) << tag.status().message();
  EXPECT_EQ(tag->type, "DOUBLE");
  EXPECT_EQ(tag->encoding, Encoding::kDeltaByteArray);
  EXPECT_EQ(tag->repetition, Repetition::kRepeated);
  EXPECT_TRUE(tag->omit_stats);
  EXPECT_TRUE(tag->adjusted_to_utc);
  EXPECT_EQ(tag->length, 5);
  EXPECT_EQ(tag->scale, -7);
  EXPECT_EQ(tag->precision, 12);
  EXPECT_EQ(tag->field_id, 2147483647);
  EXPECT_EQ(tag->converted_type, "nonsense");
  // The parser keeps the converted type as plain text, so an unknown name passes here and is only
  // caught when it is looked up.
  EXPECT_FALSE(ConvertedTypeFromName(tag->converted_type).has_value());
  EXPECT_EQ(tag->logical_type,
            (std::map<std::string, std::string>{{"logicaltype", "DECIMAL"},
                                                {"logicaltype.scale", "2"}}));
  EXPECT_EQ(tag->key.type, "INT64");
  EXPECT_EQ(tag->key.converted_type, "UTF8");
  EXPECT_EQ(tag->key.length, 3);
  EXPECT_EQ(tag->key.encoding, Encoding::kRle);
  EXPECT_EQ(tag->key.repetition, Repetition::kOptional);
  EXPECT_TRUE(tag->key.omit_stats);
  // The "key" prefix is stripped before the entry is stored, so key, value and column maps share
  // the same spelling of their keys.
  EXPECT_EQ(tag->key.logical_type.at("logicaltype"), "STRING");
  EXPECT_EQ(tag->value.scale, 4);
  EXPECT_EQ(tag->value.encoding, Encoding::kByteStreamSplit);
  EXPECT_TRUE(tag->value.adjusted_to_utc);
  EXPECT_EQ(tag->value.logical_type.at("logicaltype.unit"), "MILLIS");
  // The column's own type=DOUBLE must not leak into the value settings.
  EXPECT_EQ(tag->value.type, "");
}

TEST(SchemaTagTest, BooleansAndEncodingsAcceptTheirWordsOnly) {
  for (const char* word : {"1", "t", "T", "TRUE", "true", "True"}) {
    SCOPED_TRACE(word);
    EXPECT_TRUE(ParseTag(std::string("omitstats=") + word)->omit_stats);
  }
  for (const char* word : {"0", "f", "F", "FALSE", "false", "False"}) {
    SCOPED_TRACE(word);
    // The flag is set first, so that false proves the word was read and is not just the default.
    EXPECT_FALSE(ParseTag(std::string("omitstats=1, omitstats=") + word)->omit_stats);
  }
  const std::pair<const char*, Encoding> kEncodings[] = {
      {"PLAIN", Encoding::kPlain},
      {"plain_dictionary", Encoding::kPlainDictionary},
      {"rle", Encoding::kRle},
      {"delta_binary_packed", Encoding::kDeltaBinaryPacked},
      {"Delta_Length_Byte_Array", Encoding::kDeltaLengthByteArray},
      {"delta_byte_array", Encoding::kDeltaByteArray},
      {"rle_dictionary", Encoding::kRleDictionary},
      {"BYTE_STREAM_SPLIT", Encoding::kByteStreamSplit},
  };
  for (const auto& [word, encoding] : kEncodings) {
    SCOPED_TRACE(word);
    EXPECT_EQ(ParseTag(std::string("encoding=") + word)->encoding, encoding);
  }
}

// The error is kept without its common prefix, which the test adds before comparing.
struct ErrorCase {
  std::string tag;
  std::string error;  // after "failed parse tag: "
};

TEST(SchemaTagTest, ReportsTheFirstBadItem) {
  // Commas split the tag before anything else, so "CONCAT(a, b)" breaks in two and its tail "b)"
  // has no equals sign; an empty item, as after a trailing comma, fails likewise. Unknown keys are
  // reported in lower case, bad values as written. A malformed number counts as invalid even when
  // its digits would overflow, while 2147483648 is well formed and out of range. The key and value
  // encodings accept fewer words than the column's: Plain and RLE_DICTIONARY pass for encoding but
  // fail here.
  const ErrorCase kCases[] = {
      {"", "expect 'key=value' but got ''"},
      {"name=x,", "expect 'key=value' but got ''"},
      {"name=x,,type=INT32", "expect 'key=value' but got ''"},
      {"name=CONCAT(a, b)", "expect 'key=value' but got 'b)'"},
      {"name=a, \xE3\x80\x80 b c \t", "expect 'key=value' but got 'b c'"},
      {"=x", "unrecognized tag ''"},
      {"Colour=red, name=x,", "unrecognized tag 'colour'"},
      {"KEYNAME=x", "unrecognized tag 'keyname'"},
      {"valuekeytype=x", "unrecognized tag 'valuekeytype'"},
      {"\xE2\x84\xAA"
       "eyType=x, Bad=1",
       "unrecognized tag 'bad'"},  // KELVIN SIGN reads as k
      {"length=x", "failed to parse length: invalid integer \"x\""},
      {"scale=1.5", "failed to parse scale: invalid integer \"1.5\""},
      {"precision=2147483648",
       "failed to parse precision: integer out of 32-bit range "
       "\"2147483648\""},
      {"fieldid=", "failed to parse fieldid: invalid integer \"\""},
      {"length=+-1", "failed to parse length: invalid integer \"+-1\""},
      {"length=+", "failed to parse length: invalid integer \"+\""},
      {"length=1_0", "failed to parse length: invalid integer \"1_0\""},
      {"keylength=99999999999x",
       "failed to parse keylength: invalid integer \"99999999999x\""},
      {"valuefieldid=q", "failed to parse valuefieldid: invalid integer \"q\""},
      {"omitstats=yes", "failed to parse omitstats: invalid boolean \"yes\""},
      {"isadjustedtoutc=tRUE",
       "failed to parse isadjustedtoutc: invalid boolean \"tRUE\""},
      {"keyomitstats=2", "failed to parse keyomitstats: invalid boolean \"2\""},
      {"valueisadjustedtoutc=",
       "failed to parse valueisadjustedtoutc: invalid boolean \"\""},
      {"encoding=Bit_Packed", "unknown encoding type: 'Bit_Packed'"},
      {"keyencoding=Plain", "unknown keyencoding type: 'Plain'"},
      {"valueencoding=RLE_DICTIONARY", "unknown valueencoding type: 'RLE_DICTIONARY'"},
      {"repetitiontype=Sometimes", "unknown repetitiontype: 'Sometimes'"},
      {"keyrepetitiontype=x", "unknown keyrepetitiontype: 'x'"},
      {"valuerepetitiontype=", "unknown valuerepetitiontype: ''"},
  };
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.tag));
    const Result<ParsedTag> tag = ParseTag(c.tag);
    ASSERT_FALSE(tag.ok());
    EXPECT_EQ(tag.status().message(), "failed parse tag: " + c.error);
  }
}

TEST(SchemaTagTest, TypeNamesRoundTrip) {
  // The loops walk the enums by number, so they cover every type only while the values run without
  // gaps from 0 to the enumerator named as the bound. A type added after it needs a new bound.
  for (int i = 0; i <= static_cast<int>(PhysicalType::kFixedLenByteArray); ++i) {
    const auto type = static_cast<PhysicalType>(i);
    EXPECT_EQ(PhysicalTypeFromName(PhysicalTypeName(type)), type);
  }
  for (int i = 0; i <= static_cast<int>(ConvertedType::kInterval); ++i) {
    const auto type = static_cast<ConvertedType>(i);
    EXPECT_EQ(ConvertedTypeFromName(ConvertedTypeName(type)), type);
  }
  EXPECT_EQ(PhysicalTypeName(PhysicalType::kFixedLenByteArray), "FIXED_LEN_BYTE_ARRAY");
  EXPECT_EQ(ConvertedTypeName(ConvertedType::kUint8), "UINT_8");
  EXPECT_EQ(ConvertedTypeName(ConvertedType::kTimestampMicros), "TIMESTAMP_MICROS");
  // Type names match by exact case, unlike the encoding words in a tag.
  EXPECT_FALSE(PhysicalTypeFromName("int64").has_value());
  EXPECT_FALSE(ConvertedTypeFromName("utf8").has_value());
}

}  // namespace
}  // namespace rowhaul::parquet
