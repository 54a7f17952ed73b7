#include "tests/sql/fake_driver.h"

#include "sql/driver_registry.h"

namespace rowhaul::testing {
namespace {

class FakeRows : public sql::DriverRows {
 public:
  explicit FakeRows(FakeResult result) : result_(std::move(result)) {}
  const std::vector<sql::ColumnInfo>& Columns() const override { return result_.columns; }
  bool Next(std::span<sql::Value> values) override {
    if (closed_ || next_row_ >= result_.rows.size()) {
      ended_ = true;
      return false;
    }
    const auto& row = result_.rows[next_row_++];
    for (size_t i = 0; i < values.size() && i < row.size(); ++i) values[i] = row[i];
    return true;
  }
  Status Error() const override {
    return ended_ ? result_.end_error : Status::Ok();
  }
  void Close() override { closed_ = true; }

 private:
  FakeResult result_;
  size_t next_row_ = 0;
  bool ended_ = false;
  bool closed_ = false;
};

class FakeConn : public sql::DriverConn {
 public:
  FakeConn(std::shared_ptr<FakeServer> server, int number)
      : server_(std::move(server)), number_(number) {
    ++server_->connections_live;
  }
  ~FakeConn() override { --server_->connections_live; }

  Status Ping() override {
    server_->log.push_back(std::to_string(number_) + ": ping");
    if (server_->ping_outcomes.empty()) return Status::Ok();
    Status status = server_->ping_outcomes.front();
    server_->ping_outcomes.pop_front();
    return status;
  }
  Result<std::unique_ptr<sql::DriverRows>> Query(std::string_view query) override {
    server_->log.push_back(std::to_string(number_) + ": " + std::string(query));
    FakeResult result;
    if (!server_->query_outcomes.empty()) {
      result = std::move(server_->query_outcomes.front());
      server_->query_outcomes.pop_front();
    }
    if (!result.error.ok()) return result.error;
    return std::unique_ptr<sql::DriverRows>(new FakeRows(std::move(result)));
  }
  bool IsValid() const override { return !server_->broken[number_]; }

 private:
  std::shared_ptr<FakeServer> server_;
  int number_;
};

class FakeConnector : public sql::Connector {
 public:
  explicit FakeConnector(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
  Result<std::unique_ptr<sql::DriverConn>> Connect() override {
    if (!server_->connect_outcomes.empty()) {
      Status status = server_->connect_outcomes.front();
      server_->connect_outcomes.pop_front();
      if (!status.ok()) return status;
    }
    return std::unique_ptr<sql::DriverConn>(
        new FakeConn(server_, ++server_->connections_made));
  }

 private:
  std::shared_ptr<FakeServer> server_;
};

}  // namespace

std::string_view FakeResult::Keep(std::string text) {
  storage.push_back(std::move(text));
  return storage.back();
}

Result<std::unique_ptr<sql::Connector>> FakeDriver::OpenConnector(std::string_view dsn,
                                                                  const sql::OpenOptions& options) {
  server_->open_options.push_back(options);
  server_->dsns.emplace_back(dsn);
  if (!server_->open_error.ok()) return server_->open_error;
  return std::unique_ptr<sql::Connector>(new FakeConnector(server_));
}

std::string FakeDriver::ConnectionString(const sql::ConnectionDescriptor& d) const {
  const bool exact = d.password_text == sql::ConnectionDescriptor::PasswordText::kExact;
  return "fake://" + d.user + ":" + d.password + "@" + d.host + ":" + d.port + "/" + d.database +
         (exact ? "?exact" : "");
}

std::shared_ptr<FakeServer> RegisterFakeDriver(const std::string& name) {
  auto server = std::make_shared<FakeServer>();
  sql::RegisterDriver(name, std::make_shared<FakeDriver>(server));
  return server;
}

sql::Value NullValue() { return sql::Value{}; }

sql::Value TextValue(std::string_view text) {
  sql::Value value;
  value.kind = sql::Value::Kind::kText;
  value.bytes = text;
  return value;
}

sql::Value BytesValue(std::string_view bytes) {
  sql::Value value = TextValue(bytes);
  value.kind = sql::Value::Kind::kBytes;
  return value;
}

sql::Value IntValue(int64_t value) {
  sql::Value result;
  result.kind = sql::Value::Kind::kInt;
  result.int_value = value;
  return result;
}

}  // namespace rowhaul::testing
