// The small XML documents object stores reply with, read into a tree by
// expat. Document type declarations are refused, so no entity can expand.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"

namespace rowhaul {

struct XmlElement {
  std::string name;  // as written, with any namespace prefix
  std::string text;  // the character data directly inside the element
  std::vector<XmlElement> children;

  // The first child named `name`, or nullptr.
  const XmlElement* Child(std::string_view child_name) const;
  // The text of the first child named `name`, or "" without one.
  std::string ChildText(std::string_view child_name) const;
};

// Parses a whole document into its root element. Nesting is limited to 32
// levels; errors name expat's reason and the line.
Result<XmlElement> ParseXml(std::string_view document);

}  // namespace rowhaul
