#include "app/copy/split_manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "parquet/schema_tag.h"

namespace rowhaul::app {
namespace {

using json = nlohmann::ordered_json;

std::string LogicalTypeText(const parquet::ColumnLogicalType& type) {
  using Kind = parquet::ColumnLogicalType::Kind;
  switch (type.kind) {
    case Kind::kNone: return "";
    case Kind::kString: return "STRING";
    case Kind::kJson: return "JSON";
    case Kind::kDate: return "DATE";
    case Kind::kDecimal:
      return "DECIMAL(" + std::to_string(type.precision) + "," + std::to_string(type.scale) +
             ")";
    case Kind::kTimestamp:
      return std::string("TIMESTAMP(MICROS,") + (type.adjusted_to_utc ? "true" : "false") + ")";
    case Kind::kInteger:
      return "INT(" + std::to_string(type.bit_width) + "," + (type.is_signed ? "true" : "false") +
             ")";
  }
  return "";
}

json KeyJson(const std::optional<SplitKey>& key) {
  return key ? json(SplitKeyText(*key)) : json(nullptr);
}

Result<SplitKey> KeyOf(const json& text, KeyKind kind) {
  Result<SplitKey> key = ParseSplitKey(text.get<std::string>());
  if (!key.ok()) return key.status();
  if (key->kind != kind) return Status::Error("a key of another kind than the bounds");
  return key;
}

json ToJson(const Manifest& manifest) {
  const ManifestSettings& settings = manifest.settings;
  json parts = json::array();
  for (const ManifestRange& done : manifest.ranges) {
    json columns = json::array();
    for (const ManifestColumn& column : done.columns) {
      columns.push_back({{"name", column.name},
                         {"physical_type", column.physical_type},
                         {"logical_type", column.logical_type.empty()
                                              ? json(nullptr)
                                              : json(column.logical_type)}});
    }
    for (const ManifestFile& file : done.files) {
      parts.push_back({{"path", file.path},
                       {"range", done.range.index},
                       {"lower", KeyJson(done.range.lower)},
                       {"upper", KeyJson(done.range.upper)},
                       {"holds_null_keys", !done.range.lower.has_value()},
                       {"rows", file.rows},
                       {"bytes", file.bytes},
                       {"sha256", file.sha256},
                       {"columns", columns}});
    }
  }
  return {{"version", Manifest::kVersion},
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
          {"parts", parts}};
}

Result<Manifest> FromJson(const json& doc) {
  if (doc.at("version").get<int>() != Manifest::kVersion) {
    return Status::Error("version " + doc.at("version").dump() + " is not 1");
  }
  Manifest manifest;
  ManifestSettings& settings = manifest.settings;
  settings.query = doc.at("query").get<std::string>();
  settings.target = doc.at("target").get<std::string>();
  settings.split_by = doc.at("split_by").get<std::string>();
  Result<SplitKey> low = ParseSplitKey(doc.at("bounds").at(0).get<std::string>());
  if (!low.ok()) return low.status();
  Result<SplitKey> high = KeyOf(doc.at("bounds").at(1), low->kind);
  if (!high.ok()) return high.status();
  settings.low = *low;
  settings.high = *high;
  settings.splits = doc.at("splits").get<int>();
  settings.slice_index = doc.at("slice").at("index").get<int>();
  settings.slice_count = doc.at("slice").at("count").get<int>();
  manifest.started = doc.at("started").get<std::string>();
  if (!doc.at("ended").is_null()) manifest.ended = doc.at("ended").get<std::string>();
  for (const json& part : doc.at("parts")) {
    const int index = part.at("range").get<int>();
    if (manifest.ranges.empty() || manifest.ranges.back().range.index != index) {
      ManifestRange done;
      done.range.index = index;
      if (!part.at("lower").is_null()) {
        Result<SplitKey> lower = KeyOf(part.at("lower"), low->kind);
        if (!lower.ok()) return lower.status();
        done.range.lower = *lower;
      }
      if (!part.at("upper").is_null()) {
        Result<SplitKey> upper = KeyOf(part.at("upper"), low->kind);
        if (!upper.ok()) return upper.status();
        done.range.upper = *upper;
      }
      for (const json& column : part.at("columns")) {
        const json& logical = column.at("logical_type");
        done.columns.push_back({column.at("name").get<std::string>(),
                                column.at("physical_type").get<std::string>(),
                                logical.is_null() ? "" : logical.get<std::string>()});
      }
      manifest.ranges.push_back(std::move(done));
    }
    manifest.ranges.back().files.push_back({part.at("path").get<std::string>(),
                                            part.at("rows").get<uint64_t>(),
                                            part.at("bytes").get<uint64_t>(),
                                            part.at("sha256").get<std::string>()});
  }
  return manifest;
}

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

}  // namespace

std::vector<ManifestColumn> ManifestColumns(const parquet::FileSchema& schema) {
  std::vector<ManifestColumn> columns;
  for (const parquet::LeafColumn& leaf : schema.leaves) {
    const parquet::SchemaElement& element = schema.elements[leaf.element_index];
    std::string logical = LogicalTypeText(element.logical_type);
    if (logical.empty() && element.converted_type) {
      logical = std::string(parquet::ConvertedTypeName(*element.converted_type));
    }
    std::string name;
    for (const std::string& step : leaf.path) name += (name.empty() ? "" : ".") + step;
    columns.push_back({name, std::string(parquet::PhysicalTypeName(leaf.type)), logical});
  }
  return columns;
}

std::string ManifestTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc;
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

Status WriteManifest(const std::string& path, const Manifest& manifest) {
  const std::string text = ToJson(manifest).dump(2) + "\n";
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return Status::Error("manifest " + path + ": " + std::strerror(errno));
  Status written = WriteAll(fd, text);
  if (written.ok() && ::fsync(fd) != 0) written = Status::Error(std::strerror(errno));
  // mkstemp makes the file private; a manifest is read like the parts.
  if (written.ok() && ::fchmod(fd, 0644) != 0) written = Status::Error(std::strerror(errno));
  ::close(fd);
  if (written.ok() && ::rename(temporary.c_str(), path.c_str()) != 0) {
    written = Status::Error(std::strerror(errno));
  }
  if (!written.ok()) {
    ::unlink(temporary.c_str());
    return Status::Error("manifest " + path + ": " + written.message());
  }
  return Status::Ok();
}

Result<std::optional<Manifest>> ReadManifest(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::optional<Manifest>();
    return Status::Error("manifest " + path + ": " + std::strerror(errno));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status::Error("manifest " + path + ": cannot be opened");
  std::stringstream text;
  text << in.rdbuf();
  try {
    Result<Manifest> manifest = FromJson(json::parse(text.str()));
    if (!manifest.ok()) return Status::Error("manifest " + path + ": " + manifest.status().message());
    return std::optional<Manifest>(std::move(manifest).value());
  } catch (const json::exception& error) {
    return Status::Error("manifest " + path + ": " + error.what());
  }
}

}  // namespace rowhaul::app
