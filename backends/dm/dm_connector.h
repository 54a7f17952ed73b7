// Makes connections for one database handle: tries the address list and
// logs in, then selects the schema of the `schema` setting and of the
// connection string's database, failing the connection when either fails.
#pragma once

#include <functional>
#include <memory>

#include "backends/dm/dm_conn.h"
#include "backends/dm/dm_connect_options.h"
#include "backends/dm/protocol.h"
#include "sql/driver.h"

namespace rowhaul::dm {

using SessionFactory = std::function<std::unique_ptr<ProtocolSession>()>;

class DmConnector : public sql::Connector {
 public:
  DmConnector(ConnectOptions options, SessionFactory make_session);
  Result<std::unique_ptr<sql::DriverConn>> Connect() override;

 private:
  Status SelectSchema(DmConn& conn) const;

  ConnectOptions options_;
  SessionFactory make_session_;
};

}  // namespace rowhaul::dm
