/*
 * Tests the database handle, its connection pool, sessions and result rows against a scripted fake
 * driver. Each test registers a fake server under a name, opens a handle by that name, queues
 * outcomes for connects, queries or pings, and then reads back what happened. The server's log
 * holds "number: text" entries, where the number is that of the connection used, so reuse, retries
 * and replacement show up as numbers. The count of live connections tells a pooled connection from
 * a dropped one.
 */
#include "sql/database.h"

#include <gtest/gtest.h>

#include "sql/driver_registry.h"
#include "tests/sql/fake_driver.h"

namespace rowhaul::sql {
namespace {

using testing::FakeResult;
using testing::FakeServer;
using testing::RegisterFakeDriver;

// Makes a query outcome that fails with `status` instead of giving rows.
FakeResult ErrorResult(Status status) {
  FakeResult result;
  result.error = std::move(status);
  return result;
}

// A failed open fails the test and returns nullptr, so callers use the handle only for names they
// have registered.
std::unique_ptr<Database> MustOpen(const std::string& name) {
  auto db = Database::Open(name, "dsn");
  EXPECT_TRUE(db.ok()) << db.status().message();
  return db.ok() ? std::move(db).value() : nullptr;
}

TEST(DriverRegistryTest, LookupIsExactAndLaterRegistrationWins) {
  // The second registration replaces the first under the same name. The first server stays
  // reachable through `first`, so its empty DSN list proves that Open went to the second.
  auto first = RegisterFakeDriver("registry-x");
  EXPECT_NE(LookupDriver("registry-x"), nullptr);
  EXPECT_EQ(LookupDriver("Registry-x"), nullptr);
  EXPECT_EQ(LookupDriver("registry-x "), nullptr);
  auto second = RegisterFakeDriver("registry-x");
  ASSERT_TRUE(Database::Open("registry-x", "s").ok());
  EXPECT_TRUE(first->dsns.empty());
  EXPECT_EQ(second->dsns, std::vector<std::string>{"s"});
}

TEST(DatabaseTest, OpenChecksTheDriverNameAndStringButDoesNotConnect) {
  auto unknown = Database::Open("MySQL", "x");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.status().message(), "sql: unknown driver \"MySQL\" (forgotten import?)");
  auto odd = Database::Open("a\"b\n", "x");
  // The name is quoted with escapes, so the quote mark and the newline show as \" and \n in the
  // message.
  EXPECT_EQ(odd.status().message(), "sql: unknown driver \"a\\\"b\\n\" (forgotten import?)");

  auto server = RegisterFakeDriver("open-test");
  server->open_error = Status::Error("invalid DSN: missing the slash");
  auto bad = Database::Open("open-test", "u@tcp(h)");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.status().message(), "invalid DSN: missing the slash");

  // The scripted error stays set on the server until it is cleared, and MustOpen would fail on it.
  server->open_error = Status::Ok();
  auto db = MustOpen("open-test");
  EXPECT_EQ(server->connections_made, 0);
  EXPECT_EQ(server->dsns.back(), "dsn");
}

// Each case scripts the fake, runs one query on a fresh handle that already
// holds `idle` pooled connections, and checks which connections the attempts
// used and what the caller saw.
TEST(DatabaseTest, QueryRetriesBrokenConnectionsOnly) {
  const Status bad = Status::BadConnection("invalid connection");
  struct Case {
    const char* name;
    // `idle` connections are numbered from 1 in the order they were opened, so the first new one
    // after them is idle + 1. `broken_idle` lists such numbers.
    int idle;
    std::vector<Status> connects;
    std::vector<Status> queries;
    std::vector<int> broken_idle;
    std::string want_error;  // empty: success
    std::vector<std::string> want_log;
    int want_live;
  };
  // A query gets three attempts, and only a bad-connection status leads to another. With two idle
  // connections and two broken queries, the attempts use 2, then 1, then the new 3; the broken
  // ones are dropped, leaving one live. After a third broken attempt the caller sees the general
  // "driver: bad connection", not the driver's own words. A connect that fails takes no number, so
  // two broken connects are followed by connection 1.
  const Case cases[] = {
      {"first attempt works on the newest idle connection", 2, {}, {}, {}, "",
       {"2: q"}, 2},
      {"two broken idle connections then a new one", 2, {}, {bad, bad}, {}, "",
       {"2: q", "1: q", "3: q"}, 1},
      {"third attempt takes a new connection", 1, {}, {bad, bad}, {}, "",
       {"1: q", "2: q", "3: q"}, 1},
      {"every attempt broken", 0, {}, {bad, bad, bad}, {}, "driver: bad connection",
       {"1: q", "2: q", "3: q"}, 0},
      {"other errors end at once and keep the connection", 1, {},
       {Status::Error("Error 1146 (42S02): Table 'x.t' doesn't exist")}, {},
       "Error 1146 (42S02): Table 'x.t' doesn't exist", {"1: q"}, 1},
      {"a refused connect ends at once", 0,
       {Status::Error("dial tcp 127.0.0.1:1: connect: connection refused")}, {}, {},
       "dial tcp 127.0.0.1:1: connect: connection refused", {}, 0},
      {"a broken connect is retried", 0, {bad, bad}, {}, {}, "", {"1: q"}, 1},
      {"three broken connects", 0, {bad, bad, bad}, {}, {}, "driver: bad connection", {}, 0},
      {"an idle connection known broken is skipped", 2, {}, {}, {2}, "",
       {"1: q"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = RegisterFakeDriver("retry");
    auto db = MustOpen("retry");
    {
      // Hold `idle` results open at once so that closing them pools as many
      // connections.
      std::vector<std::unique_ptr<Rows>> held;
      for (int i = 0; i < c.idle; ++i) held.push_back(std::move(db->Query("warm")).value());
    }
    // The warm-up queries were logged too. Clearing the log and scripting the outcomes only now
    // keeps the warm-up out of the expected log and from using up outcomes meant for "q".
    server->log.clear();
    for (int number : c.broken_idle) server->broken[number] = true;
    server->connect_outcomes.assign(c.connects.begin(), c.connects.end());
    for (const Status& status : c.queries) server->query_outcomes.push_back(ErrorResult(status));

    auto rows = db->Query("q");
    if (c.want_error.empty()) {
      EXPECT_TRUE(rows.ok()) << rows.status().message();
      if (rows.ok()) (*rows)->Close();
    } else {
      ASSERT_FALSE(rows.ok());
      EXPECT_EQ(rows.status().message(), c.want_error);
    }
    EXPECT_EQ(server->log, c.want_log);
    // The handle is still open here, so connections resting in the pool count as live.
    EXPECT_EQ(server->connections_live, c.want_live);
  }
}

TEST(DatabaseTest, PingRetriesGettingTheConnectionButChecksOnce) {
  const Status bad = Status::BadConnection("invalid connection");
  struct Case {
    const char* name;
    std::vector<Status> connects;
    std::vector<Status> pings;
    std::string want_error;
    int want_pings;
    int want_live;
  };
  // Connecting is tried up to three times, but the check itself is sent once. A bad-connection
  // answer to it drops the connection, leaving none live, while an ordinary error such as "server
  // gone" leaves it live.
  const Case cases[] = {
      {"works", {}, {}, "", 1, 1},
      {"broken connects are retried", {bad, bad}, {}, "", 1, 1},
      {"three broken connects", {bad, bad, bad}, {}, "driver: bad connection", 0, 0},
      {"a broken check is not retried", {}, {bad}, "driver: bad connection", 1, 0},
      {"a login error passes through",
       {Status::Error("Error 1045 (28000): Access denied for user 'u'@'h'")}, {},
       "Error 1045 (28000): Access denied for user 'u'@'h'", 0, 0},
      {"a failed check keeps its text", {}, {Status::Error("server gone")}, "server gone", 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = RegisterFakeDriver("ping");
    auto db = MustOpen("ping");
    server->connect_outcomes.assign(c.connects.begin(), c.connects.end());
    server->ping_outcomes.assign(c.pings.begin(), c.pings.end());
    const Status status = db->Ping();
    EXPECT_EQ(status.message(), c.want_error);
    // No query runs in this test, so the log length is the number of pings sent.
    EXPECT_EQ(static_cast<int>(server->log.size()), c.want_pings);
    EXPECT_EQ(server->connections_live, c.want_live);
  }
}

TEST(DatabaseTest, PoolKeepsTwoIdleAndReusesTheMostRecent) {
  auto server = RegisterFakeDriver("pool");
  auto db = MustOpen("pool");
  // All three results stay open together, which forces three separate connections, numbered 1 to
  // 3.
  auto a = std::move(db->Query("a")).value();
  auto b = std::move(db->Query("b")).value();
  auto c = std::move(db->Query("c")).value();
  EXPECT_EQ(server->connections_live, 3);
  // The order matters. Closing 1 and then 3 fills the pool with 3 as the most recent, so 2 finds
  // no room, and the next query and ping both run on 3.
  a->Close();
  c->Close();
  b->Close();  // the pool is full: connection 2 is dropped
  EXPECT_EQ(server->connections_live, 2);
  ASSERT_TRUE(db->Query("d").ok());  // closed at once by the destructor
  ASSERT_TRUE(db->Ping().ok());
  EXPECT_EQ(server->log,
            (std::vector<std::string>{"1: a", "2: b", "3: c", "3: d", "3: ping"}));
}

// A session keeps one connection for all its queries, even while the pool
// hands others out, and gives it back when it ends; a broken connection
// fails every later query instead of moving to a new one.
TEST(SessionTest, QueriesStayOnOneConnection) {
  auto server = RegisterFakeDriver("session");
  auto db = MustOpen("session");
  {
    auto session = std::move(db->Reserve()).value();
    ASSERT_TRUE(session->Exec("begin").ok());
    auto other = std::move(db->Query("elsewhere")).value();
    auto rows = std::move(session->Query("first")).value();
    // Refused before it reaches the server: "while busy" is absent from the log below. Once `rows`
    // is closed the session accepts queries again.
    const auto busy = session->Query("while busy");
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.status().message(), "sql: the session's connection is busy with a result");
    rows->Close();
    // The temporary result is destroyed at the end of this statement, which frees the session's
    // connection again.
    ASSERT_TRUE(session->Query("second").ok());
    EXPECT_EQ(server->connections_live, 2);
  }
  // The first entry shows that Reserve pings the connection before handing it out.
  EXPECT_EQ(server->log, (std::vector<std::string>{"1: ping", "1: begin", "2: elsewhere",
                                                   "1: first", "1: second"}));
  // Locals are destroyed in reverse order, so `other` gives back connection 2 before the session
  // gives back 1. That makes 1 the most recent idle connection, the one the pool hands out next.
  ASSERT_TRUE(db->Query("after").ok());  // the session's connection, back in the pool
  EXPECT_EQ(server->log.back(), "1: after");

  auto session = std::move(db->Reserve()).value();
  server->query_outcomes.push_back(ErrorResult(Status::BadConnection("gone")));
  EXPECT_TRUE(session->Exec("lost").is_bad_connection());
  const auto later = session->Query("later");
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.status().message(), "driver: bad connection");
  // The later query failed without being sent, since "1: lost" is still the last entry.
  EXPECT_EQ(server->log.back(), "1: lost");
}

TEST(RowsTest, CloseReleasesOnceAndBrokenFetchesDropTheConnection) {
  auto server = RegisterFakeDriver("rows");
  auto db = MustOpen("rows");
  FakeResult broken;
  broken.columns = {{"a", "INT", false}};
  broken.rows = {{testing::IntValue(1)}};
  // The result yields its one row and then fails in place of a normal end.
  broken.end_error = Status::BadConnection("invalid connection");
  server->query_outcomes.push_back(std::move(broken));

  auto rows = std::move(db->Query("q")).value();
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->Error().ok());
  // False means either the end or a failure; Error() tells them apart, so it must be read after
  // the last Next().
  EXPECT_FALSE(rows->Next());
  // The driver's own words, with the code that says the connection broke.
  EXPECT_TRUE(rows->Error().is_bad_connection());
  EXPECT_EQ(rows->Error().message(), "invalid connection");
  // The failed fetch itself released the connection, before any Close call.
  EXPECT_EQ(server->connections_live, 0);  // dropped, not pooled
  // Closing again after the release changes nothing: the error and the column types below can
  // still be read.
  rows->Close();
  rows->Close();
  EXPECT_TRUE(rows->Error().is_bad_connection());
  EXPECT_EQ(rows->Error().message(), "invalid connection");
  ASSERT_EQ(rows->ColumnTypes().size(), 1u);
  EXPECT_EQ(rows->ColumnTypes()[0].name, "a");
  // A row was already handed out when the connection broke, and the query was not run a second
  // time.
  EXPECT_EQ(server->log, std::vector<std::string>{"1: q"});  // no retry

  auto open = std::move(db->Query("r")).value();
  open.reset();  // the destructor gives the connection back to the pool
  ASSERT_TRUE(db->Query("s").ok());
  // "r" needed a new connection, 2, because 1 was dropped; "s" on 2 as well proves that the
  // destructor pooled it.
  EXPECT_EQ(server->log, (std::vector<std::string>{"1: q", "2: r", "2: s"}));
}

}  // namespace
}  // namespace rowhaul::sql
