// The protocol layer over ODBC: the DM client's ODBC driver, loaded by the
// unixODBC driver manager, does the wire protocol.
#pragma once

#include <sql.h>

#include <memory>
#include <string>
#include <string_view>

#include "backends/dm/odbc_result.h"
#include "backends/dm/protocol.h"

namespace rowhaul::dm {

// The registered driver name used when no DM_HOME is given.
inline constexpr const char* kRegisteredDriverName = "DM8 ODBC DRIVER";

// The DRIVER value: the client's library under `dm_home`, else the
// registered driver name.
std::string OdbcDriverName(std::string_view dm_home);

// "DRIVER={...};SERVER=...;TCP_PORT=...;UID=...;PWD=..." with values braced
// where ODBC needs it.
std::string OdbcConnectionString(std::string_view driver, const LoginParams& params);

class OdbcSession : public ProtocolSession {
 public:
  explicit OdbcSession(std::string driver) : driver_(std::move(driver)) {}
  ~OdbcSession() override;

  bool Connect(const LoginParams& params, ProtocolError& error) override;
  bool Execute(std::string_view statement, std::unique_ptr<ProtocolResult>& result,
               ProtocolError& error) override;
  void Close() override;

 private:
  std::string driver_;
  SQLHDBC connection_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool escape_processing_ = false;
  SQLULEN query_timeout_seconds_ = 0;  // 0: none
  OdbcDriverFacts facts_;
};

}  // namespace rowhaul::dm
