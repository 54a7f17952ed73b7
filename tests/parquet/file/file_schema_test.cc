/*
 * Checks that a file schema comes out the same from a JSON description with key=value tags, read
 * by ReadSchemaDescription, as from typed ColumnSpecs given to BuildFileSchema. A schema is a list
 * of elements, the root first, together with leaves that point into it. The helpers build
 * descriptions and expected elements; the tests then cover name cleaning, member lookup, duplicate
 * columns, the order in which errors are reported, and annotations. The last test writes a real
 * file from a typed schema and has DuckDB read back the names and values.
 */
#include "parquet/file/file_schema.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "parquet/writer/writer.h"
#include "tests/support/duckdb_reader.h"
#include "tests/support/schema_description.h"
#include "tests/support/temp_dir.h"

namespace rowhaul::parquet {
namespace {

// The tag goes into the JSON as it is, so a caller has to escape quotes, backslashes and tabs
// beforehand.
std::string Column(const std::string& tag) { return "{\"Tag\":\"" + tag + "\"}"; }

// Puts the columns under the root in the given order. A list with one empty string makes one
// column with an empty tag, which is not the same as having no columns.
std::string Description(const std::string& root_tag,
                        const std::vector<std::string>& tags) {
  std::string fields;
  for (const std::string& tag : tags) {
    if (!fields.empty()) fields += ',';
    fields += Column(tag);
  }
  return "{\"Tag\":\"" + root_tag + "\",\"Fields\":[" + fields + "]}";
}

// Builds the element expected for a column whose tag gives no length, scale, precision or field
// id.
SchemaElement ColumnElement(std::string name, PhysicalType type, Repetition repetition,
                            bool utf8) {
  SchemaElement element;
  element.type = type;
  // These numbers are set to 0 on a column even though its tag does not mention them. The root
  // element in the test below leaves them as SchemaElement has them.
  element.type_length = 0;
  element.repetition_type = repetition;
  element.name = std::move(name);
  element.scale = 0;
  element.precision = 0;
  element.field_id = 0;
  // A UTF8 converted type brings the string logical type with it, so both are expected.
  if (utf8) {
    element.converted_type = ConvertedType::kUtf8;
    element.logical_type.kind = ColumnLogicalType::Kind::kString;
  }
  return element;
}

// Compares two leaf lists field by field. Source names can be left out, because the two ways of
// building a schema may keep different ones for the same column.
void ExpectSameLeaves(const std::vector<LeafColumn>& a, const std::vector<LeafColumn>& b,
                      bool compare_source_names) {
  // A difference in size ends this helper before the loop could index past the end of b. The
  // calling test goes on after that.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a[i].element_index, b[i].element_index);
    EXPECT_EQ(a[i].path, b[i].path);
    EXPECT_EQ(a[i].type, b[i].type);
    EXPECT_EQ(a[i].encoding, b[i].encoding);
    EXPECT_EQ(a[i].omit_stats, b[i].omit_stats);
    EXPECT_EQ(a[i].max_definition_level, b[i].max_definition_level);
    if (compare_source_names) {
      EXPECT_EQ(a[i].source_name, b[i].source_name);
    }
  }
}

TEST(FileSchemaTest, TwoColumnsGiveTheirElementsAndLeavesBothWays) {
  const Result<FileSchema> read = ReadSchemaDescription(Description(
      "name=./out.parquet",
      {"name=id, type=INT64, encoding=PLAIN, repetitiontype=REQUIRED",
       "name=title, type=BYTE_ARRAY, convertedtype=UTF8, encoding=PLAIN_DICTIONARY, "
       "repetitiontype=OPTIONAL",
       "name=price, type=DOUBLE, encoding=PLAIN, repetitiontype=OPTIONAL",
       "name=n, type=INT32, encoding=PLAIN, repetitiontype=REQUIRED"}));
  ASSERT_TRUE(read.ok()) << read.status().message();

  SchemaElement root;
  root.repetition_type = Repetition::kRequired;
  root.name = "./out.parquet";
  root.num_children = 4;
  // The root comes first and the columns follow in the order of their tags.
  const std::vector<SchemaElement> expected = {
      root,
      ColumnElement("id", PhysicalType::kInt64, Repetition::kRequired, false),
      ColumnElement("title", PhysicalType::kByteArray, Repetition::kOptional, true),
      ColumnElement("price", PhysicalType::kDouble, Repetition::kOptional, false),
      ColumnElement("n", PhysicalType::kInt32, Repetition::kRequired, false),
  };
  EXPECT_EQ(read->elements, expected);

  ASSERT_EQ(read->leaves.size(), 4u);
  const LeafColumn& id = read->leaves[0];
  const LeafColumn& title = read->leaves[1];
  // The index counts the root at 0, so the first column is element 1.
  EXPECT_EQ(id.element_index, 1u);
  EXPECT_EQ(id.path, std::vector<std::string>{"id"});
  // A required column needs no definition level. The optional title below has a maximum of 1,
  // which tells a null from a value.
  EXPECT_EQ(id.max_definition_level, 0);
  EXPECT_FALSE(id.is_dictionary());
  EXPECT_EQ(title.element_index, 2u);
  EXPECT_EQ(title.max_definition_level, 1);
  EXPECT_TRUE(title.is_dictionary());
  EXPECT_EQ(title.source_name, "title");

  const ColumnSpec specs[] = {
      MakeColumnSpec("id", PhysicalType::kInt64, std::nullopt, Encoding::kPlain,
                     Repetition::kRequired),
      MakeColumnSpec("title", PhysicalType::kByteArray, ConvertedType::kUtf8,
                     Encoding::kPlainDictionary, Repetition::kOptional),
      MakeColumnSpec("price", PhysicalType::kDouble, std::nullopt, Encoding::kPlain,
                     Repetition::kOptional),
      MakeColumnSpec("n", PhysicalType::kInt32, std::nullopt, Encoding::kPlain,
                     Repetition::kRequired),
  };
  const Result<FileSchema> built = BuildFileSchema("./out.parquet", specs);
  ASSERT_TRUE(built.ok()) << built.status().message();
  EXPECT_EQ(built->elements, read->elements);
  // No name here has white space around it, so the source names agree as well.
  ExpectSameLeaves(built->leaves, read->leaves, /*compare_source_names=*/true);
}

TEST(FileSchemaTest, TypedSpecsCleanNamesButNeverSplitThem) {
  // Commas, parentheses and equals signs within a name stay, because a typed name is not parsed as
  // a tag. Only the white space at its ends goes, including U+3000, the three bytes after a=b.
  const ColumnSpec specs[] = {
      MakeColumnSpec("\tROUND(price, 2) ", PhysicalType::kDouble, std::nullopt,
                     Encoding::kPlain, Repetition::kOptional),
      MakeColumnSpec("a=b\xE3\x80\x80", PhysicalType::kByteArray, ConvertedType::kUtf8,
                     Encoding::kPlain, Repetition::kRequired),
  };
  // The root name is cleaned by the same rule: the blank and the tab go, the comma and the equals
  // sign stay.
  const Result<FileSchema> built = BuildFileSchema(" ./a,b=c.parquet\t", specs);
  ASSERT_TRUE(built.ok()) << built.status().message();
  ASSERT_EQ(built->elements.size(), 3u);
  EXPECT_EQ(built->elements[0].name, "./a,b=c.parquet");
  EXPECT_EQ(built->elements[1].name, "ROUND(price, 2)");
  EXPECT_EQ(built->elements[2].name, "a=b");
  EXPECT_EQ(built->leaves[0].path, std::vector<std::string>{"ROUND(price, 2)"});
  // The source name keeps the text exactly as the caller gave it, white space included.
  EXPECT_EQ(built->leaves[0].source_name, "\tROUND(price, 2) ");
  EXPECT_EQ(built->leaves[1].source_name, "a=b\xE3\x80\x80");

  // The tag syntax gives the same schema for names it can carry.
  const Result<FileSchema> read = ReadSchemaDescription(Description(
      "name=\\t ./x.parquet", {"name= \\tp q\\t, type=DOUBLE, repetitiontype=OPTIONAL"}));
  const ColumnSpec same[] = {MakeColumnSpec("\tp q ", PhysicalType::kDouble, std::nullopt,
                                            Encoding::kPlain, Repetition::kOptional)};
  const Result<FileSchema> typed = BuildFileSchema("\t ./x.parquet", same);
  ASSERT_TRUE(read.ok()) << read.status().message();
  ASSERT_TRUE(typed.ok()) << typed.status().message();
  EXPECT_EQ(read->elements, typed->elements);
  // Source names are left out because the tag route has already trimmed its copy to "p q", while
  // the typed route keeps "\tp q ". The two checks that follow pin this difference.
  ExpectSameLeaves(read->leaves, typed->leaves, /*compare_source_names=*/false);
  EXPECT_EQ(read->leaves[0].source_name, "p q");
  EXPECT_EQ(typed->leaves[0].source_name, "\tp q ");
}

TEST(FileSchemaTest, AResultWithoutColumnsIsTheRootAlone) {
  // A missing, a null and an empty Fields member mean the same. The last text also has lower-case
  // member names and an unknown member, which is ignored.
  for (const std::string& json :
       {std::string(R"({"Tag":"name=r"})"),
        std::string(R"({"Tag":"name=r","Fields":null})"),
        std::string(R"({"tag":"name=r","fields":[],"Other":5})")}) {
    SCOPED_TRACE(json);
    const Result<FileSchema> read = ReadSchemaDescription(json);
    ASSERT_TRUE(read.ok()) << read.status().message();
    ASSERT_EQ(read->elements.size(), 1u);
    EXPECT_EQ(read->elements[0].num_children, 0);
    EXPECT_EQ(read->elements[0].name, "r");
    EXPECT_TRUE(read->leaves.empty());
  }
  const Result<FileSchema> built = BuildFileSchema("r", {});
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->elements, ReadSchemaDescription(R"({"Tag":"name=r"})")->elements);
}

TEST(FileSchemaTest, MemberNamesMatchExactlyFirstThenInAnyCase) {
  // All three spellings of Tag are present and the exact one wins, though it is neither first nor
  // last. Fields and the column's tag occur only in other letter case and are still found.
  const Result<FileSchema> read = ReadSchemaDescription(
      R"({"TAG":"name=upper","Tag":"name=exact","tag":"name=lower",)"
      R"("fIELDS":[{"tAG":"name=c, type=INT32"}]})");
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(read->elements[0].name, "exact");
  EXPECT_EQ(read->elements[1].name, "c");
}

// One column is made for each name, in order; the numbers in an error message count from 1.
struct DuplicateCase {
  std::vector<std::string> names;
  std::string error;  // empty: accepted
};

TEST(FileSchemaTest, RefusesColumnsTheFileWouldNameAlike) {
  // The accepted pairs differ once cleaned: letter case counts, a space is not the same as its
  // character code 32, and a Pq_ prefix is not ignored. The comparison uses cleaned names, so
  // "n\t" and " n" collide as "n". The message gives the positions of the two equal columns, 1 and
  // 3 for x, y, x, and escapes a quote within the name.
  const DuplicateCase kCases[] = {
      {{"id", "Id"}, ""},
      {{"a b", "a32b"}, ""},
      {{"1st", "Pq_1st"}, ""},
      {{"x", "y", "x"},
       "duplicate column name \"x\" (columns 1 and 3): give the columns distinct "
       "aliases"},
      {{"a", "b", "c\"d", "c\"d"},
       "duplicate column name \"c\\\"d\" (columns 3 and 4): give the columns distinct "
       "aliases"},
      {{"n\t", " n"},
       "duplicate column name \"n\" (columns 1 and 2): give the columns distinct "
       "aliases"},
  };
  for (const DuplicateCase& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    std::vector<ColumnSpec> specs;
    std::string fields;
    for (const std::string& name : c.names) {
      specs.push_back(MakeColumnSpec(name, PhysicalType::kInt64, std::nullopt,
                                     Encoding::kPlain, Repetition::kOptional));
      // A raw quote or tab would break the JSON string, so the description gets an escaped copy
      // while the typed spec takes the name itself.
      std::string escaped;
      for (char ch : name)
        escaped += ch == '"' ? "\\\"" : ch == '\t' ? "\\t" : std::string(1, ch);
      if (!fields.empty()) fields += ',';
      fields += Column("name=" + escaped + ", type=INT64");
    }
    const Result<FileSchema> built = BuildFileSchema("t", specs);
    const Result<FileSchema> read =
        ReadSchemaDescription("{\"Tag\":\"name=t\",\"Fields\":[" + fields + "]}");
    if (c.error.empty()) {
      ASSERT_TRUE(built.ok()) << built.status().message();
      ASSERT_TRUE(read.ok()) << read.status().message();
      EXPECT_EQ(built->leaves.size(), c.names.size());
      EXPECT_EQ(read->leaves.size(), c.names.size());
    } else {
      // Both ways of building the schema must refuse the columns with the same words.
      EXPECT_EQ(built.status().message(), c.error);
      EXPECT_EQ(read.status().message(), c.error);
    }
  }
}

// An empty error marks text that is not valid JSON. Only the start of the message is checked then,
// as the rest is the parser's own wording.
struct ErrorCase {
  std::string name;
  std::string json;
  std::string error;
};

TEST(FileSchemaTest, ReportsTheFirstErrorInWalkOrder) {
  // The cases fix which error wins when there are several. The whole JSON is decoded first, so a
  // wrong member type deep inside beats a bad root tag. The root's tag is then read before the
  // columns, and the columns in order. Within a tag, the items are parsed before the type is
  // judged, so omitstats=maybe is reported ahead of type int64. A comma always splits a tag, which
  // is why CONCAT(a, b) leaves the item "b)" without an equals sign.
  const ErrorCase kCases[] = {
      {"comma in a column name",
       Description("name=t", {"name=CONCAT(a, b), type=BYTE_ARRAY"}),
       "failed parse tag: expect 'key=value' but got 'b)'"},
      {"comma in the target path",
       Description("name=./a,b.parquet", {"name=x, type=bad"}),
       "failed parse tag: expect 'key=value' but got 'b.parquet'"},
      {"lower-case type", Description("name=t", {"name=x, type=int64"}),
       "failed to create schema from tag map: type int64: not a valid Type string"},
      {"type checked after all items",
       Description("name=t", {"name=x, type=int64, omitstats=maybe"}),
       "failed parse tag: failed to parse omitstats: invalid boolean \"maybe\""},
      {"columns in order",
       Description("name=t", {"name=a, type=INT32", "name=b, type=X", "name=c, bad=1"}),
       "failed to create schema from tag map: type X: not a valid Type string"},
      {"empty tag", Description("name=t", {""}),
       "failed parse tag: expect 'key=value' but got ''"},
      {"absent tag", R"({"Tag":"name=t","Fields":[{}]})",
       "failed parse tag: expect 'key=value' but got ''"},
      {"null column", R"({"Tag":"name=t","Fields":[null]})",
       "failed parse tag: expect 'key=value' but got ''"},
      {"column without type", Description("name=t", {"name=g"}),
       "failed to create schema from tag map: \"g\" is a group; groups below the root "
       "are "
       "not supported"},
      {"repeated column",
       Description("name=t", {"name=r, type=INT32, repetitiontype=repeated"}),
       "failed to create schema from tag map: \"r\" is REPEATED; repeated columns are "
       "not "
       "supported"},
      {"typed root", R"({"Tag":"name=t, type=INT32"})",
       "failed to create schema from tag map: the root \"t\" has type INT32; the root "
       "must "
       "be a group"},
      {"column with fields",
       R"({"Tag":"name=t","Fields":[{"Tag":"name=c, type=INT32","Fields":[{}]}]})",
       "failed to create schema from tag map: \"c\" has a type and fields; only groups "
       "have "
       "fields"},
      {"logical type", Description("name=t", {"name=d, type=INT32, logicaltype=DATE"}),
       "failed to create schema from tag map: logical type of \"d\" is not supported: "
       "only "
       "logicaltype=STRING is"},
      {"not JSON", "{\"Tag\":", ""},
      {"empty text", "", ""},
      {"array", "[]",
       "error in unmarshalling json schema string: a schema node must be an object, not "
       "array"},
      {"Tag as number", R"({"Tag":5})",
       "error in unmarshalling json schema string: member Tag must be a string, not "
       "number"},
      {"Fields as object", R"({"Tag":"name=t","Fields":{}})",
       "error in unmarshalling json schema string: member Fields must be an array, not "
       "object"},
      {"decoding before tags", R"({"Tag":"bad","Fields":[{"Tag":true}]})",
       "error in unmarshalling json schema string: member Tag must be a string, not "
       "boolean"},
  };
  for (const ErrorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result<FileSchema> read = ReadSchemaDescription(c.json);
    ASSERT_FALSE(read.ok());
    if (c.error.empty()) {
      // The decoder's own message follows the fixed prefix.
      EXPECT_TRUE(read.status().message().starts_with(
          "error in unmarshalling json schema string: parse error at line 1"))
          << read.status().message();
    } else {
      EXPECT_EQ(read.status().message(), c.error);
    }
  }
}

TEST(FileSchemaTest, LogicalStringAndOtherConvertedTypes) {
  // The third column shows that an unknown converted type such as lower-case utf8 is no error and
  // leaves the field unset, while a lower-case physical type is refused in the test above.
  const Result<FileSchema> read = ReadSchemaDescription(Description(
      "name=t",
      {"name=s, type=BYTE_ARRAY, logicaltype=STRING",
       "name=d, type=INT32, convertedtype=DATE", "name=u, type=INT32, convertedtype=utf8",
       "name=o, type=INT64, omitstats=true, fieldid=7, length=3"}));
  ASSERT_TRUE(read.ok()) << read.status().message();
  EXPECT_EQ(read->elements[1].logical_type.kind, ColumnLogicalType::Kind::kString);
  // The link works one way only: logicaltype=STRING does not set the converted type, whereas
  // convertedtype=UTF8 sets both.
  EXPECT_FALSE(read->elements[1].converted_type.has_value());
  EXPECT_EQ(read->elements[2].converted_type, ConvertedType::kDate);
  EXPECT_EQ(read->elements[2].logical_type.kind, ColumnLogicalType::Kind::kNone);
  EXPECT_FALSE(read->elements[3].converted_type.has_value());
  EXPECT_EQ(read->elements[4].field_id, 7);
  EXPECT_EQ(read->elements[4].type_length, 3);
  // Leaf 3 belongs to element 4, since the leaves do not count the root.
  EXPECT_TRUE(read->leaves[3].omit_stats);
}

TEST(FileSchemaTest, NamesReachTheFileWholeAndColumnsStayApart) {
  // The names hold what a tag could not carry or would trim: a comma, an equals sign, outer white
  // space. They also have two bytes of UTF-8 for one letter, and a pair that differs only in case.
  const ColumnSpec specs[] = {
      MakeColumnSpec("ROUND(price, 2)", PhysicalType::kDouble, std::nullopt,
                     Encoding::kPlain, Repetition::kOptional),
      MakeColumnSpec(" a=b\t", PhysicalType::kByteArray, ConvertedType::kUtf8,
                     Encoding::kPlainDictionary, Repetition::kRequired),
      MakeColumnSpec("caf\xC3\xA9 x", PhysicalType::kByteArray, ConvertedType::kUtf8,
                     Encoding::kPlain, Repetition::kOptional),
      MakeColumnSpec("id", PhysicalType::kInt64, std::nullopt, Encoding::kPlain,
                     Repetition::kRequired),
      MakeColumnSpec("Id", PhysicalType::kInt32, std::nullopt, Encoding::kPlain,
                     Repetition::kRequired),
  };
  // The schema is not const because it is moved into the writer below and must not be used after
  // that.
  Result<FileSchema> schema = BuildFileSchema("./a,b.parquet", specs);
  ASSERT_TRUE(schema.ok()) << schema.status().message();

  const rowhaul::testing::TempDir dir;
  const std::string path = dir.File("names.parquet");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  // Declared before the writer, which is given its address, so it is destroyed after the writer.
  FdOutputFile file(fd, path);
  Result<std::unique_ptr<Writer>> writer = Writer::Create(std::move(*schema), &file);
  ASSERT_TRUE(writer.ok()) << writer.status().message();
  // Values are passed as text for numeric columns too, and come back as numbers: "12.50" as 12.5
  // and "-8" as -8. The null stands in the third column, which is optional.
  const Field row[] = {Field::Bytes("12.50"), Field::Bytes("x,y"), Field::Null(),
                       Field::Bytes("7"), Field::Bytes("-8")};
  ASSERT_TRUE((*writer)->Write(row).ok());
  // A Parquet file ends with its footer, which a reader needs, so the writer has to finish while
  // the descriptor is still open and before DuckDB looks at the file.
  ASSERT_TRUE((*writer)->Stop().ok());
  close(fd);

  const nlohmann::json names =
      rowhaul::testing::QueryDuckDb("SELECT name FROM parquet_schema('" + path + "')");
  ASSERT_FALSE(names.is_null());
  // The schema query lists the root as well, so five columns give six names. The raw strings need
  // the js delimiter because the text contains a parenthesis followed by a quote, which would end
  // a plain one.
  EXPECT_EQ(names["rows"],
            nlohmann::json::parse(R"js([["./a,b.parquet"],["ROUND(price, 2)"],)js"
                                  R"js(["a=b"],["café x"],["id"],["Id"]])js"));
  const nlohmann::json values =
      rowhaul::testing::QueryDuckDb("SELECT * FROM read_parquet('" + path + "')");
  // Stops the test before a null result is indexed.
  ASSERT_FALSE(values.is_null());
  ASSERT_EQ(values["rows"].size(), 1u);
  // Values are picked by position, so the columns id and Id cannot be taken for each other.
  EXPECT_EQ(values["rows"][0][0], 12.5);
  EXPECT_EQ(values["rows"][0][1], "x,y");
  EXPECT_TRUE(values["rows"][0][2].is_null());
  EXPECT_EQ(values["rows"][0][3].dump(), "\"7\"");  // BIGINT comes as text
  EXPECT_EQ(values["rows"][0][4], -8);
}

}  // namespace
}  // namespace rowhaul::parquet
