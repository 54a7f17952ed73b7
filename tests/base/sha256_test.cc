/*
 * Checks SHA-256 digests of strings and files against known values. Digest feeds one input to the
 * hash in pieces of a chosen size, so the same answer is expected however the bytes are split. The
 * file test covers the path-based helper and its error text.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace rowhaul {
namespace {

// The piece size must not be zero, or the loop would never advance. The last substr is cut to what
// remains, and empty input reaches HexDigest without any Update.
std::string Digest(const std::string& bytes, size_t piece) {
  Sha256 hash;
  for (size_t pos = 0; pos < bytes.size(); pos += piece) {
    hash.Update(std::string_view(bytes).substr(pos, piece));
  }
  return hash.HexDigest();
}

// Published test vectors; lengths around the 55/56/64-byte padding edges,
// fed whole and in odd pieces.
TEST(Sha256Test, KnownDigests) {
  // Padding adds at least nine bytes, so the 56-byte input spills into a second block (56 + 9 =
  // 65). A million bytes are exactly 15625 blocks, which leaves the padding a block of its own.
  const struct {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopq"
       "rlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.input.substr(0, 20));
    // Pieces of 7 straddle the 64-byte block edges, pieces of 64 meet them, and the largest passes
    // every input in one call.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1000000}}) {
      EXPECT_EQ(Digest(test.input, piece), test.digest) << "pieces of " << piece;
    }
  }
}

TEST(Sha256Test, FileDigestAndMissingFile) {
  testing::TempDir dir;
  const std::string path = dir.File("f.bin");
  std::ofstream(path, std::ios::binary) << "abc";
  Result<std::string> digest = Sha256OfFile(path);
  ASSERT_TRUE(digest.ok()) << digest.status().message();
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const Result<std::string> missing = Sha256OfFile(dir.File("none"));
  ASSERT_FALSE(missing.ok());
  // The message must carry the path as well as the system's reason.
  EXPECT_EQ(missing.status().message(), "read " + dir.File("none") + ": No such file or directory");
}

}  // namespace
}  // namespace rowhaul
