#include "tests/support/json_text.h"

#include <cstddef>
#include <iterator>

namespace rowhaul::testing {
namespace {

// A character pointer in a type of this file's own: the parser's code
// instantiated for it is this file's alone, so the linker cannot swap in
// the unoptimised copies that test files make for their own parses.
class TextIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  explicit TextIterator(const char* at) : at_(at) {}
  reference operator*() const { return *at_; }
  TextIterator& operator++() {
    ++at_;
    return *this;
  }
  TextIterator operator++(int) {
    TextIterator before = *this;
    ++at_;
    return before;
  }
  friend bool operator==(TextIterator a, TextIterator b) { return a.at_ == b.at_; }

 private:
  const char* at_;
};

}  // namespace

nlohmann::json ParseJsonText(std::string_view text) {
  return nlohmann::json::parse(TextIterator(text.data()),
                               TextIterator(text.data() + text.size()), nullptr,
                               /*allow_exceptions=*/false);
}

}  // namespace rowhaul::testing
