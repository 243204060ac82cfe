// Errors as values: one message, an optional wrapped cause, and a kind
// callers can test for (cancellation, deadline, changed interface).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace oxel {

enum class ErrorKind {
  kOther,
  kCancelled,         // the call's context was cancelled
  kDeadlineExceeded,  // the call's context passed its deadline
  kChanged,           // the user interface no longer matches a snapshot
  kNotFound,          // the process or window acted on does not exist
  kUnsupported,       // the target cannot do what was asked of it
  kTooLarge,          // an answer passed its size limit and was cut off
  kRefused,           // a rule the user set forbids the call
};

class Error {
 public:
  /// An error with a message and a kind of its own.
  explicit Error(std::string message, ErrorKind kind = ErrorKind::kOther);

  /// The "prefix: cause" form; the cause is kept and its kind stays visible.
  static Error wrap(std::string_view prefix, Error cause);

  /// A message that embeds the cause's message wherever the caller put it
  /// (the "%w" placeholder); the cause is kept for is().
  static Error withCause(std::string message, Error cause);

  /// The full message, the cause's text included.
  const std::string& message() const { return message_; }

  /// The kind of this error itself (not of its causes).
  ErrorKind kind() const { return kind_; }

  /// The wrapped cause, or null.
  const Error* cause() const { return cause_.get(); }

  /// True when this error or any error it wraps has the kind.
  bool is(ErrorKind kind) const;

  /// The first error in the chain with the kind, or null.
  const Error* find(ErrorKind kind) const;

 private:
  std::string message_;
  ErrorKind kind_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

/// Shorthand for returning an error from a function that returns Result.
inline std::unexpected<Error> fail(std::string message,
                                   ErrorKind kind = ErrorKind::kOther) {
  return std::unexpected<Error>(Error(std::move(message), kind));
}

inline std::unexpected<Error> fail(Error e) {
  return std::unexpected<Error>(std::move(e));
}

}  // namespace oxel
