// A scripted test double for the access layer's backend interface. It plays
// back queued outcomes for connects, pings and queries and records every
// statement with the number of the connection it ran on.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "sql/identifier_quote.h"
#include "sql/driver.h"

namespace rowhaul::testing {

// One scripted query outcome: an error, or a result with rows.
struct FakeResult {
  Status error;  // returned by Query when not ok
  std::vector<sql::ColumnInfo> columns;
  std::vector<std::vector<sql::Value>> rows;
  Status end_error;  // reported by the rows after the last one
  std::deque<std::string> storage;

  // Keeps `text` alive as long as the result; returns a view of it.
  std::string_view Keep(std::string text);
};

struct FakeServer {
  std::deque<Status> connect_outcomes;  // empty: connects succeed
  std::deque<Status> ping_outcomes;     // empty: pings succeed
  std::deque<FakeResult> query_outcomes;  // empty: a result without columns
  Status open_error;                    // returned by OpenConnector
  std::map<int, bool> broken;           // connection number -> IsValid false
  std::vector<std::string> log;         // "N: SQL" and "N: ping"
  std::vector<std::string> dsns;        // every string OpenConnector saw
  std::vector<sql::OpenOptions> open_options;  // and the options with it
  int connections_made = 0;
  int connections_live = 0;
};

class FakeDriver : public sql::Driver {
 public:
  explicit FakeDriver(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
  Result<std::unique_ptr<sql::Connector>> OpenConnector(std::string_view dsn,
                                                        const sql::OpenOptions& options) override;
  // "fake://user:password@host:port/database", with "?exact" for an exact
  // password.
  std::string ConnectionString(const sql::ConnectionDescriptor& descriptor) const override;
  Result<std::string> QuoteIdentifier(std::string_view name) const override {
    return sql::QuoteIdentifierWith(name, {});
  }

 private:
  std::shared_ptr<FakeServer> server_;
};

// Registers a fresh FakeDriver under `name` and returns its server.
std::shared_ptr<FakeServer> RegisterFakeDriver(const std::string& name);

// Value builders. Views must outlive the value (string literals or Keep).
sql::Value NullValue();
sql::Value TextValue(std::string_view text);
sql::Value BytesValue(std::string_view bytes);
sql::Value IntValue(int64_t value);

}  // namespace rowhaul::testing
