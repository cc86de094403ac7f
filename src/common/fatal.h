// FatalError ends a run: a library operation that cannot hand a status back (the model reader, a
// decision without a model, the example files) throws it. Only a command's main catches it: it
// writes text to standard output verbatim, flushes, writes detail (when there is one) as a line on
// standard error, and exits with status.
#pragma once

#include <exception>
#include <string>
#include <utility>

class FatalError : public std::exception {
public:
  FatalError(int status, std::string text, std::string detail = "")
      : status_(status), text_(std::move(text)), detail_(std::move(detail)) {}
  int status() const noexcept { return status_; }
  const std::string &text() const noexcept { return text_; }
  const std::string &detail() const noexcept { return detail_; }
  const char *what() const noexcept override { return text_.c_str(); }

private:
  int status_;
  std::string text_;
  std::string detail_;
};
