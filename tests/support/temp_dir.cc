/*
 * Makes a uniquely named directory on construction and deletes its tree on destruction; the free
 * functions read back what a test wrote.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rowhaul::testing {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "rowhaul-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so path_ is taken from the buffer only afterwards.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error_code overload reports filesystem failures without throwing, which would terminate in
  // a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Iteration order is unspecified.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace rowhaul::testing
