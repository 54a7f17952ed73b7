#include "tests/support/duckdb_reader.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>

#include "tests/support/json_text.h"

extern char** environ;

namespace rowhaul::testing {
namespace {

const std::string kDumpScript =
    std::string(ROWHAUL_SOURCE_DIR) + "/tools/node/parquet_dump.mjs";

// Starting node and loading DuckDB takes about half a second, and the suite
// reads a few hundred files, so reads go to a process that stays: the one
// scripts/test.sh starts for the tree's run (scripts/duckdb_service.sh)
// where it listens, else one this program starts (`parquet_dump.mjs
// --serve`) for all of its reads. Either is a stream socket (a write to a process that
// died fails instead of raising SIGPIPE), close-on-exec, so the programs a
// test runs never hold it.
class DuckDbService {
 public:
  static DuckDbService& Get() {
    static DuckDbService service;
    return service;
  }

  ~DuckDbService() { Stop(); }

  // The answer line to one request line; nullopt, with `error` set, when
  // the process could not be started or ended before answering.
  std::optional<std::string> Ask(const std::string& request, std::string* error) {
    std::lock_guard lock(mutex_);
    // A forked child (a death test's, say) must not talk over its parent's
    // socket: it starts its own process.
    if (owner_ != getpid()) Forget();
    if (socket_ < 0 && !Start(error)) return std::nullopt;
    if (!SendAll(request + "\n")) {
      *error = "the DuckDB process is gone";
      Stop();
      return std::nullopt;
    }
    std::optional<std::string> line = ReadLine();
    if (!line) {
      *error = "the DuckDB process ended without answering";
      Stop();
    }
    return line;
  }

 private:
  DuckDbService() = default;

  bool Start(std::string* error) {
    owner_ = getpid();
    pending_.clear();
    return ConnectToRunService() || StartOwnProcess(error);
  }

  bool ConnectToRunService() {
    const char* path = ROWHAUL_DUCKDB_SOCKET;
    sockaddr_un address{};
    if (std::strlen(path) >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return false;
    }
    socket_ = fd;
    return true;
  }

  bool StartOwnProcess(std::string* error) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
      *error = "socketpair failed";
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    const char* argv[] = {"node", kDumpScript.c_str(), "--serve", nullptr};
    const int rc = posix_spawnp(&pid_, "node", &actions, nullptr,
                                const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (rc != 0) {
      close(ends[0]);
      *error = "could not start node";
      return false;
    }
    socket_ = ends[0];
    return true;
  }

  // Closing its input ends a process of this program's own.
  void Stop() {
    if (socket_ < 0 || owner_ != getpid()) return Forget();
    close(socket_);
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    Forget();
  }

  void Forget() {
    socket_ = -1;
    pid_ = -1;
    pending_.clear();
  }

  bool SendAll(const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n =
          send(socket_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  std::optional<std::string> ReadLine() {
    char buffer[1 << 16];
    size_t searched = 0;
    while (true) {
      const size_t end = pending_.find('\n', searched);
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      searched = pending_.size();
      const ssize_t n = read(socket_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  std::mutex mutex_;
  pid_t owner_ = -1;
  pid_t pid_ = -1;
  int socket_ = -1;
  std::string pending_;  // read past the last answer
};

// The result of one request, or the error DuckDB gave.
struct Answer {
  nlohmann::json result;
  std::string error;  // empty when DuckDB answered
};

Answer Ask(const nlohmann::json& request) {
  std::string error;
  const std::optional<std::string> line =
      DuckDbService::Get().Ask(request.dump(), &error);
  if (!line) return {nullptr, error};
  nlohmann::json answer = ParseJsonText(*line);
  if (answer.is_discarded() || !answer.is_object()) {
    return {nullptr, "DuckDB printed no JSON: " + line->substr(0, 200)};
  }
  if (answer["ok"] != true) {
    const std::string message =
        answer["error"].is_string() ? answer["error"].get<std::string>() : "failed";
    return {nullptr, message.empty() ? "failed" : message};
  }
  return {std::move(answer["result"]), ""};
}

nlohmann::json ResultOrFailure(const nlohmann::json& request) {
  Answer answer = Ask(request);
  if (!answer.error.empty()) {
    ADD_FAILURE() << "DuckDB failed: " << answer.error;
    return nullptr;
  }
  return std::move(answer.result);
}

}  // namespace

nlohmann::json ReadWithDuckDb(const std::string& path) {
  return ResultOrFailure({{"file", path}});
}

nlohmann::json QueryDuckDb(const std::string& sql) {
  return ResultOrFailure({{"sql", sql}});
}

std::string DuckDbReadError(const std::string& path) {
  return Ask({{"file", path}}).error;
}

}  // namespace rowhaul::testing
