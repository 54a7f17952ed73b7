#include "app/connect/consistent_snapshot.h"

#include "app/connect/server_wait.h"
#include "base/input_file.h"

namespace rowhaul::app {
namespace {

Status Failed(const std::string& statement, const Status& status) {
  return Status::Error("consistent snapshot: " + statement + ": " + status.message());
}

// Every session begins its snapshot while `locker` holds the lock.
Status BeginAll(const sql::SnapshotStatements& statements,
                std::vector<std::unique_ptr<sql::Session>>& sessions) {
  for (const std::unique_ptr<sql::Session>& session : sessions) {
    for (const std::string& statement : statements.begin) {
      const Status begun = session->Exec(statement);
      if (!begun.ok()) return Failed(statement, begun);
    }
  }
  return Status::Ok();
}

// The lock statement, bounded by `timeout`. While the server waits to grant
// the lock (for statements already running), it holds back every writer
// behind it: that is what a user needs to know about a wait that ran out.
Status TakeLock(sql::Session& locker, const std::string& lock,
                std::chrono::milliseconds timeout) {
  ServerWait wait(timeout);
  wait.Start();
  const Status locked = locker.Exec(lock);
  if (locked.ok()) return locked;
  const Status explained = wait.Explain(locked, "waiting for the lock");
  if (explained.message() == locked.message()) return Failed(lock, locked);
  return Failed(
      lock, Status::Error("timeout: the server did not grant the lock within " +
                          WaitText(timeout) +
                          " (statements already running, such as a long UPDATE or ALTER "
                          "TABLE, held it up), and writers on the server were blocked "
                          "behind it until then; run again when those statements are "
                          "done, or allow a longer --timeout (" +
                          locked.message() + ")"));
}

}  // namespace

Result<std::vector<std::unique_ptr<sql::Session>>> OpenSnapshotSessions(
    sql::Database& db, const sql::SnapshotStatements& statements, int count,
    std::chrono::milliseconds timeout) {
  std::vector<std::unique_ptr<sql::Session>> sessions;
  // All connections exist before the lock, so that connecting does not
  // lengthen it.
  for (int index = 0; index < count; ++index) {
    Result<std::unique_ptr<sql::Session>> session = db.Reserve();
    if (!session.ok()) return session.status();
    sessions.push_back(std::move(session).value());
  }
  sql::Session& locker = *sessions.front();
  ROWHAUL_RETURN_IF_ERROR(TakeLock(locker, statements.lock, timeout));
  const Status begun = BeginAll(statements, sessions);
  const Status unlocked = locker.Exec(statements.unlock);
  if (!begun.ok()) return begun;
  if (!unlocked.ok()) return Failed(statements.unlock, unlocked);
  return sessions;
}

}  // namespace rowhaul::app
