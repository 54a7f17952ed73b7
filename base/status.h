// Errors as values: a Status carries the message text up to the one place
// (main or the copy pipeline) that turns it into the fatal stop.
#pragma once

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace rowhaul {

enum class StatusCode {
  kOk,
  kError,
  // The backend found its connection broken; the access layer may retry on
  // another connection.
  kBadConnection,
};

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Ok() { return Status(); }
  static Status Error(std::string message) {
    return Status(StatusCode::kError, std::move(message));
  }
  static Status BadConnection(std::string message) {
    return Status(StatusCode::kBadConnection, std::move(message));
  }

  bool ok() const { return code_ == StatusCode::kOk; }
  StatusCode code() const { return code_; }
  bool is_bad_connection() const { return code_ == StatusCode::kBadConnection; }
  const std::string& message() const { return message_; }

 private:
  Status(StatusCode code, std::string message)
      : code_(code), message_(std::move(message)) {}

  StatusCode code_ = StatusCode::kOk;
  std::string message_;
};

namespace internal {

// Reading the value of a Result that holds an error is a programming error;
// it stops the process with the error's text in every build, rather than
// reading an empty value.
[[noreturn, gnu::cold, gnu::noinline]] inline void DieOnMissingValue(
    const Status& status) {
  std::fprintf(stderr, "rowhaul: a Result without a value was read; its error: %s\n",
               status.message().c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace internal

// A value or the Status explaining why there is none. Built from an OK
// Status, it holds an error saying so instead.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}         // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {  // NOLINT
    if (status_.ok())
      status_ = Status::Error("a Result was given an OK status and no value");
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  T& value() & { return Checked(); }
  const T& value() const& { return Checked(); }
  T&& value() && { return std::move(Checked()); }
  T* operator->() { return &Checked(); }
  const T* operator->() const { return &Checked(); }
  T& operator*() & { return Checked(); }
  const T& operator*() const& { return Checked(); }

 private:
  T& Checked() {
    if (!value_.has_value()) [[unlikely]]
      internal::DieOnMissingValue(status_);
    return *value_;
  }
  const T& Checked() const {
    if (!value_.has_value()) [[unlikely]]
      internal::DieOnMissingValue(status_);
    return *value_;
  }

  std::optional<T> value_;
  Status status_;
};

}  // namespace rowhaul

// Returns from the enclosing function when `expr` yields a failed Status.
#define ROWHAUL_RETURN_IF_ERROR(expr)                  \
  do {                                                 \
    ::rowhaul::Status rowhaul_status_ = (expr);        \
    if (!rowhaul_status_.ok()) return rowhaul_status_; \
  } while (false)
