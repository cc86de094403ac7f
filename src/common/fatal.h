// FatalError ends a run: a library operation that cannot hand a status back (the model reader, a
// decision without a model, the example files) throws it. Only a command's main catches it: it
// writes text to standard output verbatim, flushes, and exits with status.
#pragma once

#include <exception>
#include <string>
#include <utility>

class FatalError : public std::exception {
public:
  FatalError(int status, std::string text) : status_(status), text_(std::move(text)) {}
  int status() const noexcept { return status_; }
  const std::string &text() const noexcept { return text_; }
  const char *what() const noexcept override { return text_.c_str(); }

private:
  int status_;
  std::string text_;
};
