/*
 * Builds error chains: wrap and withCause keep the cause behind a shared pointer under a new
 * kOther error, and find walks the cause() links from this error until one has the kind asked for.
 */
#include "base/error.h"

namespace oxel {

Error::Error(std::string message, ErrorKind kind)
    : message_(std::move(message)), kind_(kind) {}

Error Error::wrap(std::string_view prefix, Error cause) {
  std::string msg(prefix);
  msg += ": ";
  msg += cause.message();
  return withCause(std::move(msg), std::move(cause));
}

Error Error::withCause(std::string message, Error cause) {
  Error e(std::move(message));
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

const Error* Error::find(ErrorKind kind) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->kind_ == kind) return e;
  }
  return nullptr;
}

bool Error::is(ErrorKind kind) const { return find(kind) != nullptr; }

}  // namespace oxel
