// The DM connection string, made from the database-neutral descriptor, and
// the statement that selects the descriptor's schema.
#pragma once

#include <string>
#include <string_view>

#include "sql/connection_descriptor.h"

namespace rowhaul::dm {

// "dm://user:password@host:port/database?charset=utf8", with "%", "?" and
// "#" of the database percent-encoded so that it reads back exactly (the
// connector selects it as the schema). A password written
// into the descriptor goes in as written, its escapes decoded by the URL
// syntax; an exact password has every byte percent-encoded that the user
// information cannot hold as itself, so that it arrives whole.
std::string DmConnectionString(const sql::ConnectionDescriptor& descriptor);

// SET schema "NAME" with each double quote in `database` doubled, so that
// the value can only name a schema.
std::string SchemaStatement(std::string_view database);

}  // namespace rowhaul::dm
