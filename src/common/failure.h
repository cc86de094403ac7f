// The one value a fallible operation hands back: a status code (common/status.h) and the line that
// names the cause (the file, the line or sample, what was expected and what was found). A default
// Status is success. Where an operation also yields a value, Checked<T> carries both; its value is
// meaningful only when the status is ok. A library operation that cannot return a Status throws
// FatalError (common/fatal.h), which only a command's main catches.
#pragma once

#include <string>
#include <utility>

#include "common/status.h"

class [[nodiscard]] Status {
public:
  Status() = default;
  Status(int code, std::string cause) : code_(code), cause_(std::move(cause)) {}

  bool ok() const noexcept { return code_ == STATUS_OK; }
  int code() const noexcept { return code_; }
  // One line without its newline; may be empty when the fixed message says all there is.
  const std::string &cause() const noexcept { return cause_; }

private:
  int code_ = STATUS_OK;
  std::string cause_;
};

template <typename T> class [[nodiscard]] Checked {
public:
  Checked(T value) : value_(std::move(value)) {}
  Checked(Status failure) : status_(std::move(failure)) {}

  bool ok() const noexcept { return status_.ok(); }
  const Status &status() const noexcept { return status_; }
  T &value() noexcept { return value_; }
  const T &value() const noexcept { return value_; }
  T &operator*() noexcept { return value_; }
  T *operator->() noexcept { return &value_; }
  const T *operator->() const noexcept { return &value_; }

private:
  Status status_;
  T value_{};
};
