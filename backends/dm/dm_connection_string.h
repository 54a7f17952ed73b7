// The DM connection string and the statements run on a handle just opened,
// made from the database-neutral descriptor.
#pragma once

#include <string>
#include <string_view>

#include "sql/connection_descriptor.h"

namespace rowhaul::dm {

// "dm://user:password@host:port/database?charset=utf8". A password written
// into the descriptor goes in as written, its escapes decoded by the URL
// syntax; an exact password has every byte percent-encoded that the user
// information cannot hold as itself, so that it arrives whole.
std::string DmConnectionString(const sql::ConnectionDescriptor& descriptor);

// SET schema "NAME" with each double quote in `database` doubled, so that
// the value can only name a schema.
std::string SchemaStatement(std::string_view database);

}  // namespace rowhaul::dm
