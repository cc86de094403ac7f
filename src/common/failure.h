// The one value a fallible operation hands back: a status code (common/status.h) and the line that
// names the cause (the file, the line or sample, what was expected and what was found). A default
// Status is success. Where an operation also yields a value, Checked<T> carries both; its value is
// meaningful only when the status is ok. A library operation that cannot return a Status throws
// FatalError (common/fatal.h), which only a command's main catches.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "common/status.h"

class [[nodiscard]] Status {
public:
  Status() noexcept = default;
  // A code of STATUS_OK makes success; the cause is then dropped.
  Status(int code, std::string cause)
      : failure_(code == STATUS_OK ? nullptr
                                   : std::make_unique<Failure>(Failure{code, std::move(cause)})) {}
  Status(const Status &other)
      : failure_(other.failure_ ? std::make_unique<Failure>(*other.failure_) : nullptr) {}
  Status &operator=(const Status &other) {
    if (this != &other)
      failure_ = other.failure_ ? std::make_unique<Failure>(*other.failure_) : nullptr;
    return *this;
  }
  Status(Status &&) noexcept = default;
  Status &operator=(Status &&) noexcept = default;

  bool ok() const noexcept { return !failure_; }
  int code() const noexcept { return failure_ ? failure_->code : STATUS_OK; }
  // One line without its newline; may be empty when the fixed message says all there is.
  const std::string &cause() const noexcept { return failure_ ? failure_->cause : noCause(); }

private:
  struct Failure {
    int code;
    std::string cause;
  };
  static const std::string &noCause() noexcept {
    static const std::string none;
    return none;
  }
  // Success is a null pointer, so the value that most calls hand back costs one word and no
  // string: the model reader returns one per number it reads.
  std::unique_ptr<Failure> failure_;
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
  const T &operator*() const noexcept { return value_; }
  T *operator->() noexcept { return &value_; }
  const T *operator->() const noexcept { return &value_; }

private:
  Status status_;
  T value_{};
};
