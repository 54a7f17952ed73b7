/*
 * Stores the state of a split copy as a JSON document, loads it again, and names the settings in
 * which two runs differ. WriteManifest goes through ToJson to a temporary file that is renamed
 * over the old manifest, while ReadManifest parses the text and lets FromJson rebuild the
 * structure. In memory the files hang under their range; in the document they form one flat list,
 * which FromJson groups again by range index. ToJson, ReadSettings and SettingsDifferences each
 * name the settings, so a new setting has to be added to all three. Missing or mistyped fields
 * surface as nlohmann exceptions, which ReadManifest turns into errors.
 */
#include "app/copy/split_manifest.h"

#include <limits.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/output/temporary_files.h"
#include "base/input_file.h"
#include "base/random_name.h"
#include "parquet/file/schema_names.h"

namespace rowhaul::app {
namespace {

using json = nlohmann::ordered_json;

// The parameters are part of the text, so DECIMAL(10,2) and DECIMAL(10,4) do not compare equal. An
// empty result makes ManifestColumns fall back to the converted type.
std::string LogicalTypeText(const parquet::ColumnLogicalType& type) {
  using Kind = parquet::ColumnLogicalType::Kind;
  switch (type.kind) {
    case Kind::kNone:
      return "";
    case Kind::kString:
      return "STRING";
    case Kind::kJson:
      return "JSON";
    case Kind::kDate:
      return "DATE";
    case Kind::kDecimal:
      return "DECIMAL(" + std::to_string(type.precision) + "," +
             std::to_string(type.scale) + ")";
    case Kind::kTimestamp:
      return std::string("TIMESTAMP(MICROS,") +
             (type.adjusted_to_utc ? "true" : "false") + ")";
    case Kind::kInteger:
      return "INT(" + std::to_string(type.bit_width) + "," +
             (type.is_signed ? "true" : "false") + ")";
  }
  return "";
}

// A missing key, the open end of a range, becomes null; RangeKey reads it back the same way.
json KeyJson(const std::optional<SplitKey>& key) {
  return key ? json(SplitKeyText(*key)) : json(nullptr);
}

// Throws if the JSON value is not a string. A key of the wrong kind is an error, because its
// position would be counted in another unit than the bounds: days against seconds, for example.
Result<SplitKey> KeyOf(const json& text, KeyKind kind) {
  Result<SplitKey> key = ParseSplitKey(text.get<std::string>());
  if (!key.ok()) return key.status();
  if (key->kind != kind) return Status::Error("a key of another kind than the bounds");
  return key;
}

json ColumnsJson(const std::vector<ManifestColumn>& columns) {
  json list = json::array();
  for (const ManifestColumn& column : columns) {
    list.push_back(
        {{"name", column.name},
         {"physical_type", column.physical_type},
         {"logical_type",
          column.logical_type.empty() ? json(nullptr) : json(column.logical_type)}});
  }
  return list;
}

// Zero is written as null and LimitOf turns null back into zero, so the two must change together.
json LimitJson(uint64_t limit) { return limit == 0 ? json(nullptr) : json(limit); }

json ToJson(const Manifest& manifest) {
  const ManifestSettings& settings = manifest.settings;
  json parts = json::array();
  for (const ManifestRange& done : manifest.ranges) {
    // The range's index and bounds are repeated for each of its files: range 2 with two files
    // gives two entries with "range": 2. A range without files leaves no entry and is absent when
    // the manifest is read back.
    for (const ManifestFile& file : done.files) {
      // holds_null_keys is derived from the open lower end and is for readers of the document;
      // FromJson does not use it.
      parts.push_back({{"path", file.path},
                       {"range", done.range.index},
                       {"lower", KeyJson(done.range.lower)},
                       {"upper", KeyJson(done.range.upper)},
                       {"holds_null_keys", !done.range.lower.has_value()},
                       {"rows", file.rows},
                       {"bytes", file.bytes},
                       {"sha256", file.sha256}});
    }
  }
  // ordered_json keeps the keys in the order written here. "complete" and "key_kind" are derived,
  // and FromJson ignores them: it takes the same facts from "ended" and from the text of the
  // bounds. The bounds become an array of two strings, low first.
  return {
      {"version", Manifest::kVersion},
      {"complete", !manifest.ended.empty()},
      {"started", manifest.started},
      {"ended", manifest.ended.empty() ? json(nullptr) : json(manifest.ended)},
      {"query", settings.query},
      {"target", settings.target},
      {"split_by", settings.split_by},
      {"key_kind", KeyKindName(settings.low.kind)},
      {"bounds", {SplitKeyText(settings.low), SplitKeyText(settings.high)}},
      {"splits", settings.splits},
      {"slice", {{"index", settings.slice_index}, {"count", settings.slice_count}}},
      {"files",
       {{"typing", settings.typing},
        {"layout", settings.layout},
        {"compression", settings.codec},
        {"compression_level",
         settings.compression_level ? json(*settings.compression_level) : json(nullptr)},
        {"max_rows_per_file", LimitJson(settings.max_rows_per_file)},
        {"max_file_size", LimitJson(settings.max_file_size)}}},
      {"session_time_zone", settings.session_time_zone.empty()
                                ? json(nullptr)
                                : json(settings.session_time_zone)},
      {"consistent", settings.consistent},
      {"columns", ColumnsJson(manifest.columns)},
      {"parts", parts}};
}

uint64_t LimitOf(const json& value) {
  return value.is_null() ? 0 : value.get<uint64_t>();
}

// Returns an error for bounds that do not parse or do not match; a field that is missing or has
// the wrong type throws instead, so a caller needs to handle both.
Status ReadSettings(const json& doc, ManifestSettings& settings) {
  settings.query = doc.at("query").get<std::string>();
  settings.target = doc.at("target").get<std::string>();
  settings.split_by = doc.at("split_by").get<std::string>();
  // The low bound settles the key kind from its own text, and the high bound and the parts' keys
  // are then held to it.
  Result<SplitKey> low = ParseSplitKey(doc.at("bounds").at(0).get<std::string>());
  if (!low.ok()) return low.status();
  Result<SplitKey> high = KeyOf(doc.at("bounds").at(1), low->kind);
  if (!high.ok()) return high.status();
  settings.low = *low;
  settings.high = *high;
  settings.splits = doc.at("splits").get<int>();
  settings.slice_index = doc.at("slice").at("index").get<int>();
  settings.slice_count = doc.at("slice").at("count").get<int>();
  const json& files = doc.at("files");
  settings.typing = files.at("typing").get<std::string>();
  settings.layout = files.at("layout").get<std::string>();
  settings.codec = files.at("compression").get<std::string>();
  // Null leaves the level unset, which SettingsDifferences tells apart from a level of 0.
  if (const json& level = files.at("compression_level"); !level.is_null()) {
    settings.compression_level = level.get<int>();
  }
  settings.max_rows_per_file = LimitOf(files.at("max_rows_per_file"));
  settings.max_file_size = LimitOf(files.at("max_file_size"));
  const json& zone = doc.at("session_time_zone");
  settings.session_time_zone = zone.is_null() ? "" : zone.get<std::string>();
  settings.consistent = doc.at("consistent").get<bool>();
  return Status::Ok();
}

// An open end is a success without a key, so a caller must test ok() first and then whether there
// is a key.
Result<std::optional<SplitKey>> RangeKey(const json& text, KeyKind kind) {
  if (text.is_null()) return std::optional<SplitKey>();
  Result<SplitKey> key = KeyOf(text, kind);
  if (!key.ok()) return key.status();
  return std::optional<SplitKey>(*key);
}

Result<Manifest> FromJson(const json& doc) {
  // The version is checked before anything else is read, since another format may lack the fields
  // below or give them another meaning.
  const json& version = doc.at("version");
  if (version == 1) {
    return Status::Error(
        "written in format 1, which does not record the settings a resumed run must "
        "share; "
        "remove it, or run without --resume");
  }
  if (version != Manifest::kVersion) {
    // An integer version is shown as it stands; anything else found in its place is reported as
    // "unknown" and not quoted.
    return Status::Error(
        "written in a format this version does not read (" +
        std::string(version.is_number_integer() ? version.dump() : "unknown") +
        "); remove it, or run without --resume");
  }
  Manifest manifest;
  ROWHAUL_RETURN_IF_ERROR(ReadSettings(doc, manifest.settings));
  const KeyKind kind = manifest.settings.low.kind;
  manifest.started = doc.at("started").get<std::string>();
  // An empty "ended" marks a run that did not finish, which ToJson writes as null.
  if (!doc.at("ended").is_null()) manifest.ended = doc.at("ended").get<std::string>();
  for (const json& column : doc.at("columns")) {
    const json& logical = column.at("logical_type");
    manifest.columns.push_back({column.at("name").get<std::string>(),
                                column.at("physical_type").get<std::string>(),
                                logical.is_null() ? "" : logical.get<std::string>()});
  }
  for (const json& part : doc.at("parts")) {
    const int index = part.at("range").get<int>();
    // A new range starts when the index differs from the entry before, so entries with indexes 0,
    // 0, 3 give two ranges. This relies on ToJson writing a range's files next to each other; the
    // bounds are taken from the first entry of each group.
    if (manifest.ranges.empty() || manifest.ranges.back().range.index != index) {
      ManifestRange done;
      done.range.index = index;
      Result<std::optional<SplitKey>> lower = RangeKey(part.at("lower"), kind);
      if (!lower.ok()) return lower.status();
      Result<std::optional<SplitKey>> upper = RangeKey(part.at("upper"), kind);
      if (!upper.ok()) return upper.status();
      done.range.lower = *lower;
      done.range.upper = *upper;
      manifest.ranges.push_back(std::move(done));
    }
    manifest.ranges.back().files.push_back(
        {part.at("path").get<std::string>(), part.at("rows").get<uint64_t>(),
         part.at("bytes").get<uint64_t>(), part.at("sha256").get<std::string>()});
  }
  return manifest;
}

// write may take just a part of the text, so the loop goes on from the byte it reached; a call
// interrupted by a signal before writing anything is repeated.
Status WriteAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Status::Error(std::strerror(errno));
    written += static_cast<size_t>(n);
  }
  return Status::Ok();
}

// The manifest's text; nlohmann throws on text that is not UTF-8, which
// the run refuses before it connects, so a throw here is a fault reported
// as an error rather than an abort.
Result<std::string> ManifestText(const Manifest& manifest) {
  try {
    return ToJson(manifest).dump(2) + "\n";
  } catch (const json::exception& error) {
    return Status::Error(error.what());
  }
}

// What a parse or type error says, without the content nlohmann quotes.
std::string JsonErrorText(const json::exception& error) {
  // The parser's own message quotes the input near the fault, so the byte position alone is
  // reported.
  if (const auto* parse = dynamic_cast<const json::parse_error*>(&error)) {
    return "not valid JSON (at byte " + std::to_string(parse->byte) + ")";
  }
  std::string reason = error.what();
  // nlohmann puts its exception name in brackets first; "[json.exception.out_of_range.403] key
  // 'query' not found" is cut to "key 'query' not found". A message without the bracket is kept
  // whole.
  if (const size_t bracket = reason.find("] "); bracket != std::string::npos) {
    reason.erase(0, bracket + 2);
  }
  return "not a manifest of this tool (" + reason + ")";
}
}  // namespace

std::vector<ManifestColumn> ManifestColumns(const parquet::FileSchema& schema) {
  std::vector<ManifestColumn> columns;
  for (const parquet::LeafColumn& leaf : schema.leaves) {
    const parquet::SchemaElement& element = schema.elements[leaf.element_index];
    std::string logical = LogicalTypeText(element.logical_type);
    // The converted type is the older Parquet annotation and is consulted when the logical type
    // gave no text; a column with neither keeps an empty string, written as null.
    if (logical.empty() && element.converted_type) {
      logical = std::string(parquet::ConvertedTypeName(*element.converted_type));
    }
    std::string name;
    // A nested column is named by its path, its steps joined with dots: "a" and "b" give "a.b".
    for (const std::string& step : leaf.path) name += (name.empty() ? "" : ".") + step;
    columns.push_back({name, std::string(parquet::PhysicalTypeName(leaf.type)), logical});
  }
  return columns;
}

// An empty result means that the settings match. The names are mostly the command-line options,
// fit to be shown to the user, and come out in the order of the table.
std::vector<std::string> SettingsDifferences(const ManifestSettings& kept,
                                             const ManifestSettings& run) {
  // Bounds are compared with their kind, so the date 2024-03-05 differs from the date-time
  // 2024-03-05 00:00:00. A slice counts as the same when both its index and its count agree.
  const std::pair<bool, const char*> checks[] = {
      {kept.query == run.query, "the query"},
      {kept.target == run.target, "the target"},
      {kept.split_by == run.split_by, "--split-by"},
      {kept.low == run.low && kept.high == run.high, "the bounds (--split-range)"},
      {kept.splits == run.splits, "--splits"},
      {kept.slice_index == run.slice_index && kept.slice_count == run.slice_count,
       "--slice"},
      {kept.typing == run.typing, "--exact-types"},
      {kept.layout == run.layout, "--layout"},
      {kept.codec == run.codec, "--compression"},
      {kept.compression_level == run.compression_level, "--compression-level"},
      {kept.max_rows_per_file == run.max_rows_per_file, "--max-rows-per-file"},
      {kept.max_file_size == run.max_file_size, "--max-file-size"},
      {kept.session_time_zone == run.session_time_zone, "the session time zone"},
      {kept.consistent == run.consistent, "--consistent"},
  };
  std::vector<std::string> differences;
  for (const auto& [same, name] : checks) {
    if (!same) differences.emplace_back(name);
  }
  return differences;
}

// The time is UTC, as the closing Z says, in 20 characters such as 2024-03-05T13:45:30Z, which fit
// the buffer with its terminator.
std::string ManifestTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The prefix keeps the manifest's directory, so the temporary file lies beside its target and the
// rename stays within one directory.
std::string ManifestTemporaryPrefix(const std::string& path) {
  // Eleven bytes: five for ".tmp-" and six reserved for the random suffix that WriteManifest
  // appends.
  constexpr size_t kSuffix = std::string_view(".tmp-XXXXXX").size();
  const size_t slash = path.rfind('/');
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  std::string prefix = path;
  // NAME_MAX limits the last path component, not the whole path. With a limit of 255, a name of
  // 250 bytes would grow to 261, so it is cut to 244.
  if (path.size() - name_start + kSuffix > NAME_MAX) {
    // path[keep] is the first byte dropped; if it is a continuation byte, the cut lies inside a
    // character and moves back to that character's start.
    size_t keep = name_start + NAME_MAX - kSuffix;
    // Cut between UTF-8 characters.
    while (keep > name_start && (static_cast<unsigned char>(path[keep]) & 0xC0) == 0x80)
      --keep;
    prefix.resize(keep);
  }
  return prefix + ".tmp-";
}

// The old manifest stays in place until the rename, so a failure at an earlier step leaves it as
// it was.
Status WriteManifest(const std::string& path, const Manifest& manifest) {
  // The text is built before a file is created, so a manifest that cannot be serialized leaves
  // nothing to clean up.
  Result<std::string> text = ManifestText(manifest);
  if (!text.ok())
    return Status::Error("manifest " + path + ": " + text.status().message());
  const std::string prefix = ManifestTemporaryPrefix(path);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = prefix + RandomNameSuffix();
    fd = CreateTemporaryFile(temporary, 0666);
    // A name already taken is worth another try with a new suffix, up to 100 in all; other errors,
    // such as a missing directory, would come back each time and end the loop at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Status::Error("manifest " + path + ": " + std::strerror(errno));
  Status written = WriteAll(fd, *text);
  // Flushed before the rename, so that the manifest's name is not given to a file whose bytes may
  // still be lost in a crash.
  if (written.ok() && ::fsync(fd) != 0) written = Status::Error(std::strerror(errno));
  // The descriptor is closed after a failure too, and the first error is the one kept.
  if (::close(fd) != 0 && written.ok()) written = Status::Error(std::strerror(errno));
  if (written.ok()) {
    // Under the lock, so that a signal finds the file either still
    // registered or renamed.
    const TemporaryFilesLock held;
    // rename replaces an existing manifest in one step, so a reader opening the path finds the old
    // document or the new one, not a half-written file.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
      written = Status::Error(std::strerror(errno));
    } else {
      // Unregistered after the rename has succeeded: from then on the temporary name no longer
      // exists and there is nothing to remove under it.
      ForgetTemporaryFile(temporary, held);
    }
  }
  if (!written.ok()) {
    ::unlink(temporary.c_str());
    // The lock taken above ended with its block, so this call uses the form that takes no lock
    // argument.
    ForgetTemporaryFile(temporary);
    return Status::Error("manifest " + path + ": " + written.message());
  }
  return Status::Ok();
}

// Has three outcomes: a manifest, an empty optional when there is no file, and an error for a file
// that is there but cannot be used. A caller can thus tell a first run from a damaged record.
Result<std::optional<Manifest>> ReadManifest(const std::string& path,
                                             std::chrono::milliseconds wait) {
  InputLimits limits;
  limits.max_bytes = kManifestMaxBytes;
  limits.wait = wait;
  limits.limit_note = "not a manifest this tool writes";
  Result<InputText> input = ReadInputFile(path, limits);
  if (!input.ok()) {
    // Absence is recognized by the message text, so ReadInputFile must go on returning the bare
    // strerror text for ENOENT; with words added to it, a missing manifest would become an error.
    if (input.status().message() == std::strerror(ENOENT))
      return std::optional<Manifest>();
    return Status::Error("manifest " + path + ": " + input.status().message());
  }
  if (!input->regular)
    return Status::Error("manifest " + path + ": is not a regular file");
  try {
    // Both the parser and the field access in FromJson may throw, and the one handler below covers
    // them; versions and keys that do not fit come back as a status instead.
    Result<Manifest> manifest = FromJson(json::parse(input->text));
    if (!manifest.ok()) {
      return Status::Error("manifest " + path + ": " + manifest.status().message());
    }
    return std::optional<Manifest>(std::move(manifest).value());
  } catch (const json::exception& error) {
    return Status::Error("manifest " + path + ": " + JsonErrorText(error));
  }
}

}  // namespace rowhaul::app
