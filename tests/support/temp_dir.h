// A private directory for one test's files, removed with its contents.
#pragma once

#include <string>
#include <vector>

namespace rowhaul::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The names of the entries of `dir`, sorted.
std::vector<std::string> DirectoryNames(const std::string& dir);

}  // namespace rowhaul::testing
