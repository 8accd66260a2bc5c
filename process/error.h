#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace process {

/// An error is a finished message. When it reports a reaped child that did not exit with
/// status 0, it also carries the child's raw wait status.
struct Error {
  std::string text;
  std::optional<int> waitStatus;
  /// The tool's own standard output or error lost its reader: nothing is to be reported, and the
  /// tool's main ends it by SIGPIPE (see endTool), as a tool that kept SIGPIPE's default would
  /// have ended at the write.
  bool brokenPipe = false;

  /// The error for a child that was reaped but did not exit with status 0.
  static Error childEnded(int status);
  /// The error for a write to the tool's own output whose reader has gone; `text` says which.
  static Error outputGone(std::string text);
};

/// No value means success.
using MaybeError = std::optional<Error>;

/// Replaces each "%s" of `format`, in order, with the next of `args`.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args);

/// An error whose text is `format` with the causes' texts in place of its "%s".
inline Error errorf(std::string_view format, std::initializer_list<std::string_view> causes) {
  return Error{formatMessage(format, causes), std::nullopt};
}

/// A value or the error that prevented it.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}        // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}    // NOLINT(google-explicit-constructor)

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace process
