// The platform's one error convention: a call that can fail for reasons from
// outside (a file, a message, a setting) returns a Result, which holds either
// its value or a message that says what failed and where ("saves/a.save: not a
// level file"). Exceptions across the platform's public headers are kept for
// programming errors.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace platform::core {

// The failure half of a Result: Fail("why") converts to any Result<T>.
struct Failure {
  std::string message;
};

inline Failure Fail(std::string message) { return Failure{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Failure failure) : state_(std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the value of a failed result is a programming error.
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // Empty when the result holds a value.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(state_).message;
  }

  T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

 private:
  std::variant<T, Failure> state_;
};

// A call that gives nothing back but can fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string none;
    return failure_ ? failure_->message : none;
  }

 private:
  std::optional<Failure> failure_;
};

inline Result<void> Ok() { return {}; }

}  // namespace platform::core
