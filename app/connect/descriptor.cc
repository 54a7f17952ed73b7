#include "app/connect/connection_string.h"

namespace rowhaul::app {
namespace {

// The piece of `text` between the `index`-th separator and the next one.
std::string_view Piece(std::string_view text, char separator, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    const size_t found = text.find(separator, start);
    if (found == std::string_view::npos) return {};
    start = found + 1;
  }
  return text.substr(start, text.find(separator, start) - start);
}

}  // namespace

ConnectionDescriptor ParseConnectionDescriptor(std::string_view text) {
  ConnectionDescriptor descriptor;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view token = text.substr(start, end - start);
    start = end + 1;
    if (token.find('=') == std::string_view::npos) continue;
    const std::string_view key = Piece(token, '=', 0);
    const std::string value(Piece(token, '=', 1));
    if (key == "user") {
      descriptor.user = value;
    } else if (key == "password") {
      descriptor.password = value;
      descriptor.has_password = true;
    } else if (key == "host") {
      descriptor.host = value;
    } else if (key == "port") {
      descriptor.port = value;
    } else if (key == "database") {
      descriptor.database = value;
    }
  }
  return descriptor;
}

std::string BuildConnectionString(std::string_view driver_name,
                                  const ConnectionDescriptor& d) {
  if (driver_name == "mysql") {
    return d.user + ":" + d.password + "@tcp(" + d.host + ":" + d.port + ")/" +
           d.database + "?charset=utf8";
  }
  return std::string(driver_name) + "://" + d.user + ":" + d.password + "@" + d.host +
         ":" + d.port + "/" + d.database + "?charset=utf8";
}

}  // namespace rowhaul::app
