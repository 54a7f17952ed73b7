/*
 * Checks two encodings for byte strings: one that stores lengths followed by the bytes, and one
 * that stores how much each value shares with the one before it. Both run over the same set of
 * shapes and must decode to the input while using up every byte written. Two further tests look at
 * what a round trip can't show: that each stored prefix is the longest possible, and that shared
 * prefixes really save space.
 */
#include "parquet/encoding/delta_byte_array.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/parquet/encoding_decoders.h"

namespace rowhaul::parquet {
namespace {

// Each shape is named so a failure can be traced to it. Together they cover no values, empty
// values, repeats, abrupt length changes and arbitrary bytes.
std::vector<std::pair<std::string, std::vector<std::string>>> Shapes() {
  std::mt19937 random(3);
  std::vector<std::pair<std::string, std::vector<std::string>>> shapes;
  shapes.push_back({"empty", {}});
  shapes.push_back({"one empty string", {""}});
  shapes.push_back({"all equal", std::vector<std::string>(300, "same text")});
  std::vector<std::string> alternating;
  for (int i = 0; i < 257; ++i)
    alternating.push_back(i % 2 == 0 ? "" : std::string(1000, 'x'));
  shapes.push_back({"alternating empty and long", alternating});
  std::vector<std::string> sorted_keys;
  for (int i = 0; i < 1000; ++i)
    sorted_keys.push_back("user_" + std::to_string(100000 + i));
  shapes.push_back({"sorted keys", sorted_keys});
  // Lengths run from 0 to 49 and then drop to 0, so the shared prefix is the whole previous value
  // on the way up and nothing at the drop.
  std::vector<std::string> prefixes;  // each a prefix of the one before, and back
  for (int i = 0; i < 200; ++i)
    prefixes.push_back(std::string(static_cast<size_t>(i % 50), 'p'));
  shapes.push_back({"growing and shrinking prefixes", prefixes});
  std::vector<std::string> binary;
  for (int i = 0; i < 500; ++i) {
    std::string value(random() % 40, '\0');
    for (char& byte : value) byte = static_cast<char>(random());
    binary.push_back(value);
  }
  shapes.push_back({"random bytes, NUL included", binary});
  return shapes;
}

// The views borrow the strings' memory, so the vector passed in must outlive them and stay
// unchanged.
std::vector<std::string_view> Views(const std::vector<std::string>& values) {
  return {values.begin(), values.end()};
}

TEST(DeltaByteArrayTest, LengthEncodingRoundTrips) {
  for (const auto& [name, values] : Shapes()) {
    SCOPED_TRACE(name);
    std::string bytes;
    AppendDeltaLengthByteArray(Views(values), &bytes);
    size_t consumed = 0;
    EXPECT_EQ(testing::DecodeDeltaLengthByteArray(bytes, &consumed), values);
    // Equal values alone would not reveal stray bytes after the encoded data.
    EXPECT_EQ(consumed, bytes.size());
  }
}

TEST(DeltaByteArrayTest, PrefixEncodingRoundTrips) {
  for (const auto& [name, values] : Shapes()) {
    SCOPED_TRACE(name);
    std::string bytes;
    AppendDeltaByteArray(Views(values), &bytes);
    size_t consumed = 0;
    EXPECT_EQ(testing::DecodeDeltaByteArray(bytes, &consumed), values);
    EXPECT_EQ(consumed, bytes.size());
  }
}

// A shorter prefix than the longest would still decode: the stored
// prefix lengths themselves are checked, for values that differ at every
// position of the first words and that end inside, at or past a word.
TEST(DeltaByteArrayTest, EachPrefixIsTheLongestSharedWithThePreviousValue) {
  const std::string base = "0123456789abcdefghij";
  std::vector<std::string> values;
  // For length 2 this yields "01", "~1", "01", "0~", "01". The changed values and the restored
  // ones after them have prefixes 0, 0, 1, 1: the position of the change.
  for (size_t length = 0; length <= base.size(); ++length) {
    values.push_back(base.substr(0, length));
    for (size_t differing = 0; differing < length; ++differing) {
      std::string changed = values.back();
      // The base text contains no '~', so this position is certain to differ.
      changed[differing] = '~';
      values.push_back(changed);
      // Restoring the unchanged text keeps neighbours one position apart; otherwise the previous
      // change would cut the next prefix short.
      values.push_back(base.substr(0, length));
    }
  }
  std::string bytes;
  AppendDeltaByteArray(Views(values), &bytes);
  // The encoding begins with the prefix lengths as a delta-packed block, so decoding from the
  // start yields just those.
  const std::vector<int32_t> prefixes = testing::DecodeDeltaBinaryPacked32(bytes);
  ASSERT_EQ(prefixes.size(), values.size());
  // The first value has no predecessor and is compared with an empty one, which gives prefix 0.
  std::string_view previous;
  for (size_t index = 0; index < values.size(); ++index) {
    const std::string_view value = values[index];
    size_t shared = 0;
    while (shared < previous.size() && shared < value.size() &&
           previous[shared] == value[shared]) {
      ++shared;
    }
    EXPECT_EQ(prefixes[index], static_cast<int32_t>(shared)) << "value " << index;
    previous = value;
  }
  EXPECT_EQ(testing::DecodeDeltaByteArray(bytes), values);
}

TEST(DeltaByteArrayTest, SharedPrefixesAreStoredOnce) {
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i)
    keys.push_back("https://example.com/items/" + std::to_string(i));
  std::string with_prefixes;
  std::string lengths_only;
  AppendDeltaByteArray(Views(keys), &with_prefixes);
  AppendDeltaLengthByteArray(Views(keys), &lengths_only);
  // The keys share 26 leading bytes and have at most three digits after them. Storing only what
  // changes must therefore take less than a third of the space.
  EXPECT_LT(with_prefixes.size() * 3, lengths_only.size());
}

}  // namespace
}  // namespace rowhaul::parquet
