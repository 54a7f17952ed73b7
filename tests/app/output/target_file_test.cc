#include "app/output/target_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace rowhaul::app {
namespace {

// A close that fails (as write-back errors surface on some file systems)
// means the file is not what was written; the copy must not pass it off.
TEST(TargetFileTest, DirectTargetReportsAFailedClose) {
  testing::TempDir dir;
  const std::string path = dir.File("t.parquet");
  Result<std::unique_ptr<TargetFile>> file = OpenTargetFile(path);
  ASSERT_TRUE(file.ok()) << file.status().message();
  ASSERT_EQ(::write((*file)->fd(), "PAR1", 4), 4);
  EXPECT_TRUE((*file)->Seal().ok());

  Result<std::unique_ptr<TargetFile>> broken = OpenTargetFile(path);
  ASSERT_TRUE(broken.ok()) << broken.status().message();
  ASSERT_EQ(::close((*broken)->fd()), 0);  // its own close then fails
  const Status sealed = (*broken)->Seal();
  EXPECT_EQ(sealed.message(), "close " + path + ": Bad file descriptor");
  EXPECT_TRUE((*broken)->Seal().ok());  // once only
}

}  // namespace
}  // namespace rowhaul::app
