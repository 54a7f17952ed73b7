#include "app/output/local_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/output/atomic_target.h"
#include "app/output/part_names.h"
#include "base/sha256.h"

namespace rowhaul::app {
namespace {

class LocalFileStore : public TargetStore {
 public:
  Result<std::unique_ptr<TargetFile>> Create(const std::string& path,
                                             const CreateOptions& options) override {
    return options.atomic ? OpenAtomicTarget(path)
                          : OpenTargetFile(path, options.reader_wait);
  }

  Status Commit(std::span<const std::unique_ptr<TargetFile>> sealed) override {
    return PutInPlace(sealed);
  }

  Status CheckReplaceable(const std::string& path) override {
    return app::CheckReplaceable(path);
  }

  Status CreateFolders(const std::string& path) override {
    return CreateParentFolders(path);
  }

  std::vector<Entry> List(const std::string& folder) override {
    std::vector<Entry> entries;
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return entries;
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      entries.push_back({name, KindOf(entry->d_type, folder, name)});
    }
    ::closedir(listing);
    return entries;
  }

  // Checked again here: what is no longer a regular file is not this
  // tool's to remove.
  Status RemoveFile(const std::string& path) override {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Status::Ok();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return Status::Error("remove " + path + ": " + std::strerror(errno));
    }
    return Status::Ok();
  }

  Result<Facts> FactsOf(const TargetFile& sealed) override {
    return FactsAt(sealed.SealedPath());
  }

  Result<Facts> FactsAt(const std::string& path) override {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      return Status::Error("read " + path + ": " + std::strerror(errno));
    }
    Result<std::string> digest = Sha256OfFile(path);
    if (!digest.ok()) return digest.status();
    return Facts{static_cast<uint64_t>(info.st_size), std::move(digest).value()};
  }

 private:
  static EntryKind KindOf(unsigned char type, const std::string& folder,
                          const std::string& name) {
    if (type == DT_UNKNOWN) {
      struct stat info;
      const std::string path = (folder.empty() ? "" : folder) + name;
      if (::lstat(path.c_str(), &info) != 0) return EntryKind::kOther;
      if (S_ISREG(info.st_mode)) return EntryKind::kFile;
      return S_ISDIR(info.st_mode) ? EntryKind::kFolder : EntryKind::kOther;
    }
    if (type == DT_REG) return EntryKind::kFile;
    return type == DT_DIR ? EntryKind::kFolder : EntryKind::kOther;
  }
};

}  // namespace

TargetStore& LocalFiles() {
  static LocalFileStore* store = new LocalFileStore();
  return *store;
}

}  // namespace rowhaul::app
