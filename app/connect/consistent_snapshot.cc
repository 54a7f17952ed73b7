#include "app/connect/consistent_snapshot.h"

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

}  // namespace

Result<std::vector<std::unique_ptr<sql::Session>>> OpenSnapshotSessions(
    sql::Database& db, const sql::SnapshotStatements& statements, int count) {
  std::vector<std::unique_ptr<sql::Session>> sessions;
  // All connections exist before the lock, so that connecting does not
  // lengthen it.
  for (int index = 0; index < count; ++index) {
    Result<std::unique_ptr<sql::Session>> session = db.Reserve();
    if (!session.ok()) return session.status();
    sessions.push_back(std::move(session).value());
  }
  sql::Session& locker = *sessions.front();
  const Status locked = locker.Exec(statements.lock);
  if (!locked.ok()) return Failed(statements.lock, locked);
  const Status begun = BeginAll(statements, sessions);
  const Status unlocked = locker.Exec(statements.unlock);
  if (!begun.ok()) return begun;
  if (!unlocked.ok()) return Failed(statements.unlock, unlocked);
  return sessions;
}

}  // namespace rowhaul::app
